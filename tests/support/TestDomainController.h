// An Active Directory domain controller for tests: Debian's Samba,
// provisioned into a temporary folder with a realm of its own and no DNS,
// running in the foreground (`samba -i`) with only its LDAP service, bound to
// one address of a loopback block of its own (port 389: it needs root), with
// TLS by a certificate of the test's own CA. Everything it writes stays in
// its folder; it ends when the object goes (or with the test process, whose
// pipe is its standard input).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "SimNetwork.h"
#include "TestCertificates.h"
#include "TestFolders.h"

extern char** environ;

namespace test {

class DomainController {
 public:
  // NetBIOS name and DNS name of the domain, e.g. "DUSK" and "dusk.test".
  DomainController(const std::string& NetbiosName, const std::string& DnsName)
      : dnsName_(DnsName), folder_("dusklane-samba") {
    std::random_device random;
    int a = 0, b = 0;
    for (int attempt = 0;; ++attempt) {
      if (attempt == 100) throw std::runtime_error("no free loopback block");
      a = 1 + static_cast<int>(random() % 254);
      b = static_cast<int>(random() % 256);
      if (block_.Reserve(a, b, 1)) break;
    }
    address_ = "127." + std::to_string(a) + "." + std::to_string(b) + ".1";
    certificates_.emplace("IP:" + address_);
    // A password of this run only, of the kinds the domain's rules ask for.
    char secret[32];
    std::snprintf(secret, sizeof secret, "Dl-%08x%08x!", static_cast<unsigned>(random()),
                  static_cast<unsigned>(random()));
    adminPassword_ = secret;

    const auto dir = folder_.path();
    std::string realm = DnsName;
    for (char& c : realm) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string output;
    if (RunProgram({"/usr/bin/samba-tool", "domain", "provision", "--targetdir=" + dir.string(), "--realm=" + realm,
                    "--domain=" + NetbiosName, "--server-role=dc", "--dns-backend=NONE", "--host-name=DC1",
                    "--host-ip=" + address_, "--adminpass=" + adminPassword_},
                   &output) != 0)
      throw std::runtime_error("samba-tool domain provision failed: " + output);

    const std::string key = dir / "server.key";
    std::filesystem::copy_file(certificates_->Path("server.key").toStdString(), key);
    std::filesystem::permissions(key, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    WriteFile(dir / "ca.pem", certificates_->Read("ca.pem"));
    WriteFile(dir / "server.pem", certificates_->Read("server.pem"));
    const std::string d = dir.string();
    WriteFile(dir / "smb.conf",
              "[global]\n"
              "netbios name = DC1\n"
              "realm = " + realm + "\n"
              "workgroup = " + NetbiosName + "\n"
              "server role = active directory domain controller\n"
              "server services = ldap\n"
              "interfaces = " + address_ + "/8\n"
              "bind interfaces only = yes\n"
              "private dir = " + d + "/private\n"
              "state directory = " + d + "/state\n"
              "cache directory = " + d + "/cache\n"
              "lock directory = " + d + "\n"
              "pid directory = " + d + "\n"
              "ncalrpc dir = " + d + "/ncalrpc\n"
              "binddns dir = " + d + "/bind-dns\n"
              "log file = " + d + "/log.%m\n"
              "tls enabled = yes\n"
              "tls keyfile = " + key + "\n"
              "tls certfile = " + d + "/server.pem\n"
              "tls cafile = " + d + "/ca.pem\n");
    Start();
  }
  ~DomainController() { Stop(); }
  DomainController(const DomainController&) = delete;
  DomainController& operator=(const DomainController&) = delete;

  // The address its LDAP server listens on (port 389).
  const std::string& Address() const { return address_; }
  // The PEM of the CA that signed its certificate, and of one that did not.
  std::string CaCertificate() const { return certificates_->Read("ca.pem"); }
  std::string OtherCaCertificate() const { return certificates_->Read("other.pem"); }
  // The naming context of the domain, e.g. DC=dusk,DC=test.
  std::string NamingContext() const {
    std::string context = "DC=";
    for (char c : dnsName_) context += c == '.' ? std::string(",DC=") : std::string(1, c);
    return context;
  }

  // Runs an LDAP tool (ldapadd, ldapmodify, ldapsearch) as the domain's
  // Administrator over StartTLS with Args after the connection's; its exit
  // code, and its output in *Output.
  int AsAdministrator(const std::string& Tool, const std::vector<std::string>& Args, std::string* Output = nullptr) {
    const auto passwordFile = folder_ / "admin.secret";
    WriteFile(passwordFile, adminPassword_);
    std::filesystem::permissions(passwordFile,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::vector<std::string> command{"/usr/bin/" + Tool, "-ZZ", "-x", "-H", "ldap://" + address_, "-D",
                                     "Administrator@" + dnsName_, "-y", passwordFile.string()};
    command.insert(command.end(), Args.begin(), Args.end());
    const int code = RunProgram(command, Output, {"LDAPTLS_CACERT=" + (folder_ / "ca.pem").string()});
    std::filesystem::remove(passwordFile);
    return code;
  }
  // Adds or changes entries as the Administrator (LDIF; changetype records
  // are changes); throws when the directory refuses one.
  void Apply(const std::string& Ldif) {
    const auto file = folder_ / "apply.ldif";
    WriteFile(file, Ldif);
    std::string output;
    if (AsAdministrator("ldapmodify", {"-a", "-f", file.string()}, &output) != 0)
      throw std::runtime_error("ldapmodify failed: " + output);
  }

  // The value of unicodePwd (base64 follows "unicodePwd:: ") for a password.
  static std::string UnicodePwdBytes(const std::string& Password) {
    std::string bytes;
    for (char c : "\"" + Password + "\"") bytes += {c, '\0'};
    return bytes;
  }

 private:
  void Start() {
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    const std::string log = (folder_ / "samba.out").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::string conf = (folder_ / "smb.conf").string();
    const char* argv[] = {"/usr/sbin/samba", "-i", "-M", "single", "-d", "1", "-s", conf.c_str(), nullptr};
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    if (rc != 0) {
      ::close(input[1]);
      pid_ = -1;
      throw std::runtime_error("cannot start samba");
    }
    // Samba ends when this end closes.
    input_ = input[1];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Accepts()) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("samba ended: " + ReadFile(folder_ / "samba.out"));
      }
      if (std::chrono::steady_clock::now() > end) {
        Stop();
        throw std::runtime_error("samba did not listen: " + ReadFile(folder_ / "samba.out"));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void Stop() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  bool Accepts() const {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(389);
    ::inet_pton(AF_INET, address_.c_str(), &a.sin_addr);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
  }

  std::string dnsName_;
  LoopbackBlocks block_;
  std::string address_;
  std::optional<TestCertificates> certificates_;
  std::string adminPassword_;
  TempFolder folder_;
  pid_t pid_ = -1;
  int input_ = -1;
};

}  // namespace test
