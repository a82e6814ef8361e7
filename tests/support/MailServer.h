// A real mail server for tests: Debian's exim4 with a configuration of its
// own in a temp folder, in the foreground, on two ports of one loopback
// address. Both take mail only from an authenticated client, and offer
// authentication only after STARTTLS (with the test's certificate): port
// kLoginAndPlain offers AUTH LOGIN and PLAIN, port kPlainOnly only PLAIN.
// Mail waits in its queue until Deliver() delivers it into a maildir.
// Started by a test run as root, exim runs as "nobody"; otherwise as the
// test's own user. The system's exim service is never touched.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ServerProgram.h"
#include "TestCertificates.h"
#include "TestFolders.h"

namespace test {

class MailServer {
 public:
  static constexpr int kLoginAndPlain = 2525;
  static constexpr int kPlainOnly = 2587;

  MailServer(const std::string& Address, const TestCertificates& Certificates, const std::string& User,
             const std::string& Password)
      : address_(Address) {
    namespace fs = std::filesystem;
    const std::string dir = folder_.path().string();
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      if (!nobody) throw std::runtime_error("no user nobody");
      uid_ = nobody->pw_uid;
      gid_ = nobody->pw_gid;
    } else {
      uid_ = ::getuid();
      gid_ = ::getgid();
    }
    const passwd* account = ::getpwuid(uid_);
    const group* group = ::getgrgid(gid_);
    if (!account || !group) throw std::runtime_error("the mail server's account is unknown");
    for (const char* sub : {"spool", "log", "mail"}) fs::create_directories(folder_ / sub);
    WriteFile(folder_ / "server.pem", Certificates.Read("server.pem"));
    WriteFile(folder_ / "server.key", Certificates.Read("server.key"));
    // Credentials compared as they are; neither holds a character that the
    // configuration would read otherwise.
    for (const std::string& text : {User, Password})
      if (text.find_first_of("{}$\\\n\"") != std::string::npos) throw std::runtime_error("credentials need quoting");
    const std::string name = account->pw_name;
    WriteFile(folder_ / "exim.conf",
              "primary_hostname = mail.test\n"
              "exim_user = " + name + "\n"
              "exim_group = " + std::string(group->gr_name) + "\n"
              "keep_environment =\n"
              "spool_directory = " + dir + "/spool\n"
              "log_file_path = " + dir + "/log/%slog\n"
              "pid_file_path = " + dir + "/exim.pid\n"
              "local_interfaces = <; " + Address + "." + std::to_string(kLoginAndPlain) + " ; " + Address + "." +
                  std::to_string(kPlainOnly) + "\n"
              "host_lookup =\n"
              "rfc1413_query_timeout = 0s\n"
              "tls_certificate = " + dir + "/server.pem\n"
              "tls_privatekey = " + dir + "/server.key\n"
              "tls_advertise_hosts = *\n"
              "queue_only = true\n"
              "acl_smtp_rcpt = rcpt\n"
              "\nbegin acl\n"
              "rcpt:\n"
              "  accept authenticated = *\n"
              "  deny message = Authentication required\n"
              "\nbegin routers\n"
              "all:\n"
              "  driver = accept\n"
              "  transport = maildir\n"
              "\nbegin transports\n"
              "maildir:\n"
              "  driver = appendfile\n"
              "  directory = " + dir + "/mail\n"
              "  maildir_format\n"
              "  user = " + name + "\n"
              "  envelope_to_add\n"
              "  return_path_add\n"
              "\nbegin authenticators\n"
              "plain:\n"
              "  driver = plaintext\n"
              "  public_name = PLAIN\n"
              "  server_prompts = :\n"
              "  server_condition = ${if and{{eq{$auth2}{" + User + "}}{eq{$auth3}{" + Password + "}}}}\n"
              "  server_set_id = $auth2\n"
              "  server_advertise_condition = ${if def:tls_in_cipher}\n"
              "login:\n"
              "  driver = plaintext\n"
              "  public_name = LOGIN\n"
              "  server_prompts = Username:: : Password::\n"
              "  server_condition = ${if and{{eq{$auth1}{" + User + "}}{eq{$auth2}{" + Password + "}}}}\n"
              "  server_set_id = $auth1\n"
              "  server_advertise_condition = ${if and{{def:tls_in_cipher}{eq{$received_port}{" +
                  std::to_string(kLoginAndPlain) + "}}}}\n");
    if (::geteuid() == 0)
      for (const auto& entry : fs::recursive_directory_iterator(folder_.path()))
        if (::chown(entry.path().c_str(), uid_, gid_) != 0) throw std::runtime_error("chown failed");
    if (::geteuid() == 0 && ::chown(dir.c_str(), uid_, gid_) != 0) throw std::runtime_error("chown failed");
    pid_ = Exim({"-bdf"}, "exim.log");
    WaitUntilAccepting(pid_, address_, {kLoginAndPlain, kPlainOnly}, [this] { return "exim did not start: " + Log(); });
  }
  ~MailServer() { EndProgram(pid_); }
  MailServer(const MailServer&) = delete;
  MailServer& operator=(const MailServer&) = delete;

  // Delivers the queued messages, and answers the files delivered since
  // the last call: once Expected of them are there, or after 10 s. A queue
  // run passes over a message whose receiving process still holds it, so
  // the runs go on until then.
  std::vector<std::filesystem::path> Deliver(size_t Expected) {
    std::vector<std::filesystem::path> files;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      pid_t runner = Exim({"-qff"}, "queue.log");
      int status = 0;
      ::waitpid(runner, &status, 0);
      for (const auto& entry : std::filesystem::directory_iterator(folder_ / "mail/new")) {
        const auto kept = folder_ / "mail/cur" / entry.path().filename();
        std::filesystem::rename(entry.path(), kept);
        files.push_back(kept);
      }
      if (files.size() >= Expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return files;
  }
  // What the daemon logged: each message received ("<= ... A=plain:user")
  // and each refusal.
  std::string DaemonLog() const { return ReadFile(folder_ / "exim.log"); }
  // Everything the server logged.
  std::string Log() const {
    return ReadFile(folder_ / "exim.log") + ReadFile(folder_ / "log/mainlog") + ReadFile(folder_ / "log/rejectlog") +
           ReadFile(folder_ / "queue.log");
  }

 private:
  // exim4 with this configuration and Arguments, as the server's account,
  // its output appended to Output.
  pid_t Exim(const std::vector<std::string>& Arguments, const char* Output) {
    std::vector<std::string> args{"/usr/sbin/exim4", "-C", (folder_ / "exim.conf").string()};
    args.insert(args.end(), Arguments.begin(), Arguments.end());
    return SpawnProgram(args, (folder_ / Output).string(), true, uid_, gid_);
  }

  TempFolder folder_{"dusklane-exim"};
  std::string address_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  pid_t pid_ = -1;
};

}  // namespace test
