// A real HTTPS server for the updater's tests: Debian's nginx in the
// foreground (daemon off, one process), with its prefix, configuration,
// pid, logs and temp folders in a temp folder of its own, serving an update
// set's folder on port kPort of a loopback address. Stopped by its pid; the
// system's nginx service is never touched.
#pragma once

#include <QString>
#include <QStringList>

#include <string>

#include "ServerProgram.h"
#include "TestCertificates.h"
#include "TestFolders.h"

namespace test {

class NginxServer {
 public:
  static constexpr int kPort = 8443;

  // Certificate: the name of the certificate of Certificates to serve with
  // ("server": the test CA's for update.test; "other": one nobody trusts),
  // its key beside it.
  NginxServer(const std::filesystem::path& Root, const std::string& Address, const TestCertificates& Certificates,
              const std::string& Certificate = "server")
      : address_(Address) {
    const std::string dir = folder_.path().string();
    WriteFile(folder_ / "cert.pem", Certificates.Read((Certificate + ".pem").c_str()));
    WriteFile(folder_ / "cert.key", Certificates.Read((Certificate + ".key").c_str()));
    for (const char* sub : {"body", "proxy", "fastcgi", "scgi", "uwsgi"})
      std::filesystem::create_directories(folder_ / "temp" / sub);
    WriteFile(folder_ / "nginx.conf",
              "daemon off;\n"
              "master_process off;\n"
              "pid " + dir + "/nginx.pid;\n"
              "error_log " + dir + "/error.log info;\n"
              "events { worker_connections 64; }\n"
              "http {\n"
              "  log_format requests '$request_method $uri';\n"
              "  access_log " + dir + "/access.log requests;\n"
              "  client_body_temp_path " + dir + "/temp/body;\n"
              "  proxy_temp_path " + dir + "/temp/proxy;\n"
              "  fastcgi_temp_path " + dir + "/temp/fastcgi;\n"
              "  scgi_temp_path " + dir + "/temp/scgi;\n"
              "  uwsgi_temp_path " + dir + "/temp/uwsgi;\n"
              "  default_type application/octet-stream;\n"
              "  types { application/json json; }\n"
              "  server {\n"
              "    listen " + Address + ":" + std::to_string(kPort) + " ssl;\n"
              "    server_name update.test;\n"
              "    ssl_certificate " + dir + "/cert.pem;\n"
              "    ssl_certificate_key " + dir + "/cert.key;\n"
              "    root " + Root.string() + ";\n"
              "  }\n"
              "}\n");
    pid_ = SpawnProgram({"/usr/sbin/nginx", "-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/error.log"},
                        dir + "/output.log");
    WaitUntilAccepting(pid_, address_, {kPort}, [this] {
      return "nginx did not start: " + ReadFile(folder_ / "output.log") + ReadFile(folder_ / "error.log");
    });
  }
  ~NginxServer() { EndProgram(pid_); }
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // The requests so far, as "GET /info.json".
  QStringList Requests() const {
    return QString::fromStdString(ReadFile(folder_ / "access.log")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

 private:
  TempFolder folder_{"dusklane-nginx"};
  std::string address_;
  pid_t pid_ = -1;
};

}  // namespace test
