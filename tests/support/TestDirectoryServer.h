// A directory server for tests: Debian's slapd on 127.0.0.1 with a free
// port, its own configuration, schema and mdb database in a temp folder.
// Stopped by its pid. The system's slapd service is never touched.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestFolders.h"

// Spawn hands this process's environment to slapadd, slapd and openssl.
extern char** environ;

namespace test {

// Directory attributes and classes of the tests' directories.
inline const char* kDirectorySchema = R"(
attributetype ( 1.3.6.1.4.1.99999.21.1.1 NAME 'userAccountControl'
  EQUALITY integerMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.99999.21.1.2 NAME 'systemFlags'
  EQUALITY integerMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.99999.21.1.3 NAME 'objectGUID'
  EQUALITY octetStringMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.99999.21.1.4 NAME 'dNSHostName'
  EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.99999.21.1.5 NAME 'nETBIOSName'
  EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.99999.21.1.6 NAME 'nCName'
  EQUALITY distinguishedNameMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.12 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.99999.21.1.7 NAME 'trustParent'
  EQUALITY distinguishedNameMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.12 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.99999.21.1.8 NAME 'configurationNamingContext'
  EQUALITY distinguishedNameMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.12 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.99999.21.1.9 NAME 'rootDomainNamingContext'
  EQUALITY distinguishedNameMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.12 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.99999.21.1.10 NAME 'defaultNamingContext'
  EQUALITY distinguishedNameMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.12 SINGLE-VALUE )
objectclass ( 1.3.6.1.4.1.99999.21.2.1 NAME 'computer' SUP top STRUCTURAL
  MUST cn MAY ( userAccountControl $ objectGUID $ dNSHostName ) )
objectclass ( 1.3.6.1.4.1.99999.21.2.2 NAME 'crossRef' SUP top STRUCTURAL
  MUST cn MAY ( systemFlags $ nETBIOSName $ nCName $ trustParent $ objectGUID ) )
objectclass ( 1.3.6.1.4.1.99999.21.2.3 NAME 'container' SUP top STRUCTURAL
  MUST cn MAY objectGUID )
objectclass ( 1.3.6.1.4.1.99999.21.2.4 NAME 'guidHolder' SUP top AUXILIARY
  MAY objectGUID )
)";

// Builds everything in its temp folder, loads the entries offline with slapadd, then runs slapd on
// a free port and waits until it accepts connections; the destructor stops it.
class DirectoryServer {
 public:
  // suffix: the database's naming context; ldif: its entries; rootDse: the
  // root DSE's extra attributes (LDIF without dn). requireAuthc: anonymous
  // reads are refused.
  DirectoryServer(const std::string& suffix, const std::string& ldif, const std::string& rootDse,
                  bool requireAuthc = false, bool tls = false)
      : folder_("dusklane-slapd") {
    // All configured paths are absolute, inside the temp folder.
    const auto dir = folder_.path().string();
    std::string tlsLines;
    if (tls) {
      // The certificates must exist before slapd reads the TLS lines that name them.
      MakeCertificates();
      tlsLines = "TLSCACertificateFile " + dir + "/ca.pem\nTLSCertificateFile " + dir +
                 "/server.pem\nTLSCertificateKeyFile " + dir + "/server.key\n";
    }
    WriteFile(folder_ / "test.schema", kDirectorySchema);
    // An empty dn line turns the given attributes into the root DSE's entry.
    WriteFile(folder_ / "rootdse.ldif", "dn:\n" + rootDse);
    WriteFile(folder_ / "data.ldif", ldif);
    // The mdb directory must exist before slapadd writes the database into it.
    std::filesystem::create_directories(folder_ / "db");
    // Global directives (require authc, TLS) come before "database mdb"; after it they would
    // belong to the database section. Access rules are checked in order, so the userPassword rule
    // must precede the catch-all read rule.
    WriteFile(folder_ / "slapd.conf",
              "include /etc/ldap/schema/core.schema\n"
              "include /etc/ldap/schema/cosine.schema\n"
              "include /etc/ldap/schema/inetorgperson.schema\n"
              "include " + dir + "/test.schema\n"
              "pidfile " + dir + "/slapd.pid\n"
              "modulepath /usr/lib/ldap\n"
              "moduleload back_mdb\n"
              "rootDSE " + dir + "/rootdse.ldif\n"
              "sizelimit unlimited\n" +
                  (requireAuthc ? "require authc\n" : "") + tlsLines +
                  "database mdb\n"
                  "maxsize 33554432\n"
                  "suffix \"" + suffix + "\"\n"
                  "rootdn \"cn=root," + suffix + "\"\n"
                  "directory " + dir + "/db\n"
                  "index objectClass eq\n"
                  "access to attrs=userPassword by anonymous auth by * none\n"
                  "access to * by * read\n");
    // Loading happens while no slapd is running, so the database is filled before the first
    // connection.
    if (Run({"/usr/sbin/slapadd", "-q", "-f", dir + "/slapd.conf", "-l", dir + "/data.ldif"}) != 0)
      throw std::runtime_error("slapadd failed");
    // The port is chosen just before slapd binds it.
    port_ = FreePort();
    // With -d, slapd stays in the foreground, so pid_ is slapd itself and can be signalled and
    // reaped directly.
    pid_ = Spawn({"/usr/sbin/slapd", "-d", "0", "-f", dir + "/slapd.conf", "-h",
                  "ldap://127.0.0.1:" + std::to_string(port_) + "/"});
    // Ready once it accepts a connection.
    for (int i = 0; i < 1000 && !Accepts(port_); ++i) {
      // Polled about every 10 ms, up to 1000 times.
      int status = 0;
      // WNOHANG tells an exited slapd (a bad configuration, a taken port) from one still starting;
      // the status is reaped here.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // The process is already reaped, so it must not be signalled or waited for again.
        pid_ = -1;
        throw std::runtime_error("slapd did not start");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // SIGTERM lets slapd shut down; waitpid reaps it so no zombie remains.
  ~DirectoryServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  // A copy would signal and wait for the same pid a second time.
  DirectoryServer(const DirectoryServer&) = delete;
  DirectoryServer& operator=(const DirectoryServer&) = delete;

  // Zero until the constructor has chosen a port.
  unsigned short port() const { return port_; }
  // The test CA that signed the server's certificate (with tls), and a CA
  // that signed nothing of it.
  std::string CaCertificate() const { return ReadFile(folder_ / "ca.pem"); }
  // A certificate that a client should reject; only meaningful with tls.
  std::string OtherCaCertificate() const { return ReadFile(folder_ / "other.pem"); }

  // A port on 127.0.0.1 that nothing listens on right now.
  static unsigned short FreePort() {
    // The zeroed sockaddr has port 0, so bind lets the kernel choose one; getsockname reads it
    // back and close releases it for slapd.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
  }

 private:
  // Four openssl steps: test CA, untrusted CA, server key and request, and the server certificate
  // signed by the test CA.
  void MakeCertificates() {
    auto path = [this](const char* name) { return (folder_ / name).string(); };
    const std::string ec = "ec_paramgen_curve:prime256v1";
    WriteFile(folder_ / "san.ext", "subjectAltName=IP:127.0.0.1\n");
    // The && chain stops at the first failing step.
    bool ok =
        Run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-days", "2", "-subj",
             "/CN=Test Directory CA", "-keyout", path("ca.key"), "-out", path("ca.pem")}) == 0 &&
        Run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-days", "2", "-subj",
             "/CN=Other CA", "-keyout", path("other.key"), "-out", path("other.pem")}) == 0 &&
        Run({"/usr/bin/openssl", "req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-subj", "/CN=127.0.0.1",
             "-keyout", path("server.key"), "-out", path("server.csr")}) == 0 &&
        Run({"/usr/bin/openssl", "x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey",
             path("ca.key"), "-CAcreateserial", "-days", "2", "-extfile", path("san.ext"), "-out",
             path("server.pem")}) == 0;
    // Any failed step aborts construction.
    if (!ok) throw std::runtime_error("openssl failed");
  }

  // argv[0] is used as the executable path, so it must be absolute; no file actions are given, so
  // the child shares this process's standard streams.
  static pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start " + args[0]);
    return pid;
  }
  // Blocks until the program ends; -1 when it did not exit normally, e.g. killed by a signal.
  static int Run(const std::vector<std::string>& args) {
    pid_t pid = Spawn(args);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // A connect that succeeds means something is listening on the port; the socket is closed either
  // way.
  static bool Accepts(unsigned short port) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
  }

  // Declared first, so it is built before the constructor body writes into it.
  TempFolder folder_;
  // Stays -1 until slapd is spawned; the destructor kills only a positive pid.
  pid_t pid_ = -1;
  unsigned short port_ = 0;
};

}  // namespace test
