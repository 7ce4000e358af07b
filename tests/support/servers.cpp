/*
 * Starts and watches the outside servers a test needs, and also provides a small HTTP server of
 * its own, all on 127.0.0.1. ServerProcess::start asks a subclass's prepare() for a command line,
 * which it builds from a config file it writes into the server's folder. It then runs that program
 * in a process group of its own, retries on a new port when the port is lost, and counts the
 * server as ready only when a process of that group holds a listening socket on the port. stop()
 * ends the whole group. TinyHttpServer instead answers each connection from one thread with fixed
 * bytes, optionally cut short, stalled or followed by zero filler. The free helpers (payload,
 * ports, program lookup) are shared by these and by tests.
 */
#include "support/servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kltest {

namespace {

// Port 0 lets the kernel pick a free port at bind time; both fields are in network byte order.
sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// The inodes of the sockets that listen on `port`, any address.
std::vector<std::string> listening_sockets(uint16_t port) {
    // Each match is kept in the form a /proc/<pid>/fd link shows a socket, so group_listens_on can
    // compare it directly.
    std::vector<std::string> inodes;
    char want[8];
    // The table prints the local port as four upper-case hex digits after a colon: port 8080
    // becomes ":1F90".
    std::snprintf(want, sizeof want, ":%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream f(table);
        std::string line;
        std::getline(f, line); // the heading
        while (std::getline(f, line)) {
            // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
            std::istringstream fields(line);
            std::string sl, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> sl >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            // State 0A is the listening state; sockets that are connected, or in any other state,
            // on the same port are ignored.
            if (state == "0A" && local.ends_with(want)) inodes.push_back("socket:[" + inode + "]");
        }
    }
    return inodes;
}

// Whether a process of the group `group` holds a socket that listens on
// `port`. A connection alone proves nothing: another test's server may have
// taken the port while ours still tries to bind it, or the probe may have
// met itself (a connection from the port to the same port).
bool group_listens_on(pid_t group, uint16_t port) {
    // An empty list answers at once without walking /proc.
    const std::vector<std::string> inodes = listening_sockets(port);
    if (inodes.empty()) return false;
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const fs::directory_entry& proc : fs::directory_iterator("/proc", ec)) {
        const std::string name = proc.path().filename();
        // Only the numeric entries of /proc are processes; an fd folder the caller may not read
        // yields no entries and is passed over.
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (getpgid(pid) != group) continue;
        std::error_code fd_ec;
        for (const fs::directory_entry& fd : fs::directory_iterator(proc.path() / "fd", fd_ec)) {
            std::error_code link_ec;
            const std::string target = fs::read_symlink(fd.path(), link_ec).string();
            if (!link_ec && std::find(inodes.begin(), inodes.end(), target) != inodes.end()) return true;
        }
    }
    return false;
}

std::string user_name() {
    const passwd* pw = getpwuid(geteuid());
    // A user id with no passwd entry is named "root".
    return pw ? pw->pw_name : "root";
}

std::string find_program(const std::string& name) {
    // Each PATH entry is put in front of the list, so the entries are tried from the last one back
    // to the first, and the four fixed folders come after all of them.
    std::vector<std::string> dirs = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};
    if (const char* path = std::getenv("PATH")) {
        std::stringstream ss(path);
        std::string d;
        while (std::getline(ss, d, ':'))
            if (!d.empty()) dirs.insert(dirs.begin(), d);
    }
    for (const std::string& d : dirs) {
        const std::string p = d + "/" + name;
        // The first file found that may be executed wins; an empty result means none was found.
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

void write_text(const std::filesystem::path& p, const std::string& text) {
    write_file(p, text);
}

} // namespace

std::string payload(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    // The same size and seed always give the same bytes. For seed 0, x starts at 1; its first step
    // gives 1015568748, whose top byte, 60, becomes the first character.
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

int listen_on_loopback(uint16_t& port) {
    // Returns a listening socket and sets port only on success; on failure the result is -1 and
    // port is left as it was.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    // getsockname reads back the port the kernel chose for port 0.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

int connect_on_loopback(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a = loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The port is only known to be free while this socket holds it. Another process may take it after
// the close, which is why start() tries again and checks who listens. The result is 0 when binding
// fails.
uint16_t free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        socklen_t len = sizeof a;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) port = ntohs(a.sin_port);
    }
    if (fd >= 0) close(fd);
    return port;
}

std::string command_output(const std::string& cmd) {
    std::string out;
    // Only standard output is read; a command that wants its errors captured must redirect them
    // itself, as jobs_listed does.
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (size_t n = fread(buf, 1, sizeof buf, f))
            out.append(buf, n);
        pclose(f);
    }
    return out;
}

bool have_program(const std::string& name) {
    return !find_program(name).empty();
}

// --- ServerProcess -----------------------------------------------------------

ServerProcess::~ServerProcess() {
    stop();
}

bool ServerProcess::start() {
    // A server that is still running from an earlier start is ended first, so m_pid never names
    // two processes.
    stop();
    // Each of the three attempts uses a fresh port. It fails at once, without retrying, when
    // prepare gives no command or the program is not found.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = free_port();
        std::vector<std::string> args = prepare(m_port);
        if (args.empty()) return false;
        // execv does not search PATH, so the program name is replaced by its full path.
        args[0] = find_program(args[0]);
        if (args[0].empty()) return false;
        const std::string out = (m_dir / "output.log").string();
        const pid_t pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            // Its own process group, so that stopping it also ends the
            // children it forked for its connections.
            setpgid(0, 0);
            // Output is appended, so the log keeps what every attempt wrote.
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
                close(fd);
            }
            const int null_fd = open("/dev/null", O_RDONLY);
            // Standard input is /dev/null so the server never waits on the test's terminal.
            if (null_fd >= 0) dup2(null_fd, 0);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // If exec fails the child ends with 127, and the parent sees it end through waitpid.
            _exit(127);
        }
        // The parent also sets the group, so kill(-pid) reaches the group whichever of the two
        // processes runs first.
        setpgid(pid, pid);
        m_pid = pid;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                m_pid = -1;
                break; // it ended: perhaps the port was taken meanwhile
            }
            // Ready means a process of the group holds the listening socket. A bare connection
            // could reach another test's server on this port.
            if (group_listens_on(pid, m_port)) return true;
            usleep(20 * 1000);
        }
        // After ten seconds without a listener, the group is ended before the next attempt. When
        // the child had already ended, m_pid is -1 and this does nothing.
        stop();
    }
    return false;
}

void ServerProcess::stop() {
    if (m_pid <= 0) return;
    // The negative pid signals the whole process group, including the server's per-connection
    // children.
    kill(-m_pid, SIGTERM);
    int status = 0;
    // The server gets up to 150 polls of 20 ms, about three seconds, to exit on SIGTERM before the
    // group is killed.
    for (int i = 0; i < 150; ++i) {
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            break;
        }
        usleep(20 * 1000);
    }
    if (m_pid > 0) {
        kill(-m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
}

std::string ServerProcess::log() const {
    std::string text = read_file(m_dir / "output.log");
    // m_log_file is set by prepare() to the server's own log, which is appended after the captured
    // output.
    if (!m_log_file.empty()) text += read_file(m_log_file);
    return text;
}

// --- nginx -----------------------------------------------------------------

std::string FolderServer::url(const std::string& path) const {
    // The scheme becomes "https" after use_tls; the host is always the loopback address the
    // servers here listen on.
    return m_scheme + "://127.0.0.1:" + std::to_string(port()) + path;
}

std::vector<std::string> NginxServer::prepare(uint16_t port) {
    const std::string d = m_dir.str();
    // The path is set before start() runs the server, so log() can include nginx's error log.
    m_log_file = d + "/error.log";
    std::ostringstream conf;
    // daemon off and master_process off keep nginx as the forked process itself, so waitpid and
    // the group signal reach the one that serves.
    conf << "daemon off;\n"
         << "master_process off;\n"
         << "worker_processes 1;\n"
         << "pid " << d << "/nginx.pid;\n"
         << "error_log " << d << "/error.log warn;\n";
    if (geteuid() == 0) conf << "user root root;\n"; // the served folder is private to us
    conf << "events { worker_connections 256; }\n"
         << "http {\n"
         << "  access_log off;\n"
         << "  client_body_temp_path " << d << "/body;\n"
         << "  proxy_temp_path " << d << "/proxy;\n"
         << "  fastcgi_temp_path " << d << "/fastcgi;\n"
         << "  uwsgi_temp_path " << d << "/uwsgi;\n"
         << "  scgi_temp_path " << d << "/scgi;\n"
         << "  sendfile on;\n"
         << "  default_type application/octet-stream;\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << port << (m_certificate.empty() ? "" : " ssl") << ";\n";
    // The ssl flag on listen and the certificate lines are written only after use_tls.
    if (!m_certificate.empty())
        conf << "    ssl_certificate " << m_certificate << ";\n"
             << "    ssl_certificate_key " << m_key << ";\n";
    conf << "    root " << m_root << ";\n"
         << "    location / { " << m_extra << " }\n"
         << "  }\n"
         << "}\n";
    write_text(m_dir / "nginx.conf", conf.str());
    // -p makes relative paths resolve in the folder, and -e sends nginx's earliest errors to the
    // same log.
    return {"nginx", "-p", d, "-e", d + "/error.log", "-c", d + "/nginx.conf"};
}

void NginxServer::use_tls(std::string certificate, std::string key) {
    m_certificate = std::move(certificate);
    m_key = std::move(key);
    // The same server then answers https on its port, so url() must give that scheme.
    set_scheme("https");
}

// --- a throw-away certificate authority -----------------------------------------

TestAuthority::TestAuthority() {
    const std::string d = m_dir.str();
    // This is the bookkeeping that openssl ca needs: its database, serial file and the folder for
    // issued copies.
    std::filesystem::create_directories(m_dir / "issued");
    write_text(m_dir / "index.txt", "");
    write_text(m_dir / "serial", "1000\n");
    // "openssl ca" is the one way to give a certificate dates in the past.
    write_text(m_dir / "ca.cnf", "[ca]\ndefault_ca = test\n"
                                 "[test]\ndatabase = " +
                                     d + "/index.txt\nnew_certs_dir = " + d + "/issued\nserial = " + d +
                                     "/serial\ndefault_md = sha256\npolicy = any\nunique_subject = no\n"
                                     "[any]\ncommonName = supplied\n");
    // m_ok records whether the root certificate and key were made. The root is valid for 30 days,
    // signs certificates and uses a P-256 key.
    m_ok = run("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d +
               "/root.key -out " + d +
               "/root.pem -days 30 -subj '/CN=Throw-away test authority' -addext "
               "basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
}

bool TestAuthority::run(const std::string& command) {
    // All openssl output is appended to one log in the folder; only exit status 0 counts as
    // success.
    const std::string line = "openssl " + command + " >>" + (m_dir / "openssl.log").string() + " 2>&1";
    return std::system(line.c_str()) == 0;
}

TestAuthority::Issued TestAuthority::issue(const std::string& name, Kind kind) {
    // Each call gets a new base name (server1, server2, ...), so earlier certificates are never
    // overwritten.
    const std::string base = (m_dir / ("server" + std::to_string(++m_issued))).string();
    Issued out{base + ".pem", base + ".key"};
    const bool ip = name.find_first_not_of("0123456789.") == std::string::npos;
    const std::string alt = (ip ? "IP:" : "DNS:") + name;
    write_text(base + ".ext", "subjectAltName = " + alt +
                                  "\nbasicConstraints = CA:FALSE\n"
                                  "extendedKeyUsage = serverAuth\n");
    const std::string new_key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + out.key +
                                " -subj '/CN=" + name + "'";
    bool made = false;
    // A self-signed certificate is made in one step and carries the name only as a subjectAltName;
    // the authority plays no part.
    if (kind == Kind::SelfSigned) {
        made = run("req -x509 " + new_key + " -out " + out.certificate +
                   " -days 30 -addext 'subjectAltName=" + alt + "'");
    } else {
        const std::string dates =
            kind == Kind::Expired ? "-startdate 20200101000000Z -enddate 20200201000000Z" : "-days 30";
        // The request is made first, then signed by the root, with the .ext file adding the name,
        // CA:FALSE and server use.
        made = run("req -new " + new_key + " -out " + base + ".csr") &&
               run("ca -batch -notext -config " + (m_dir / "ca.cnf").string() + " -cert " +
                   root_certificate() + " -keyfile " + (m_dir / "root.key").string() + " -in " + base +
                   ".csr -out " + out.certificate + " " + dates + " -extfile " + base + ".ext");
    }
    // Any failed step gives an empty Issued, with both paths empty.
    if (!made) return {};
    return out;
}

// --- vsftpd ------------------------------------------------------------------

std::vector<std::string> FtpServer::prepare(uint16_t port) {
    const std::string d = m_dir.str();
    m_log_file = d + "/vsftpd.log";
    // vsftpd needs an empty folder for secure_chroot_dir, so one is made in the server's folder.
    std::filesystem::create_directories(m_dir / "empty");
    std::ostringstream conf;
    // Runs as the user who starts it, so that no privileges are needed and
    // the served folder can be a private temporary one.
    conf << "listen=YES\n"
         << "listen_ipv6=NO\n"
         << "listen_address=127.0.0.1\n"
         << "listen_port=" << port << "\n"
         << "background=NO\n"
         << "run_as_launching_user=YES\n"
         << "ftp_username=" << user_name() << "\n"
         << "anonymous_enable=YES\n"
         << "no_anon_password=YES\n"
         << "anon_root=" << m_root << "\n"
         << "local_enable=NO\n"
         << "write_enable=NO\n"
         << "pasv_enable=YES\n"
         << "pasv_address=127.0.0.1\n"
         << "connect_from_port_20=NO\n"
         << "seccomp_sandbox=NO\n"
         << "check_shell=NO\n"
         << "use_localtime=NO\n"
         << "secure_chroot_dir=" << d << "/empty\n"
         << "xferlog_enable=YES\n"
         << "vsftpd_log_file=" << d << "/vsftpd.log\n"
         << "max_clients=50\n"
         << m_extra;
    write_text(m_dir / "vsftpd.conf", conf.str());
    return {"vsftpd", d + "/vsftpd.conf"};
}

// --- tinyproxy ---------------------------------------------------------------

std::vector<std::string> ProxyServer::prepare(uint16_t port) {
    const std::string d = m_dir.str();
    m_log_file = d + "/tinyproxy.log";
    std::ostringstream conf;
    conf << "Port " << port << "\n"
         << "Listen 127.0.0.1\n"
         << "Timeout 60\n"
         << "MaxClients 50\n"
         << "LogLevel Info\n"
         << "LogFile \"" << d << "/tinyproxy.log\"\n"
         << "PidFile \"" << d << "/tinyproxy.pid\"\n"
         << "Allow 127.0.0.1\n"
         << "DisableViaHeader Yes\n";
    // Proxy authentication is required only when a user was set.
    if (!m_user.empty()) conf << "BasicAuth " << m_user << " " << m_password << "\n";
    write_text(m_dir / "tinyproxy.conf", conf.str());
    // -d keeps tinyproxy in the foreground, as the forked process that start() watches.
    return {"tinyproxy", "-d", "-c", d + "/tinyproxy.conf"};
}

int ProxyServer::requests_seen() const {
    const std::string text = read_file(m_dir / "tinyproxy.log");
    int count = 0;
    // Each log line tinyproxy writes for a request holds this phrase once, so the count of matches
    // is the count of requests.
    for (size_t at = text.find("Request (file descriptor"); at != std::string::npos;
         at = text.find("Request (file descriptor", at + 1))
        ++count;
    return count;
}

// --- CUPS scheduler ------------------------------------------------------------

std::vector<std::string> CupsServer::prepare(uint16_t port) {
    namespace fs = std::filesystem;
    const fs::path d = m_dir.path();
    // The scheduler's state, spool, logs and the kept jobs all live in the server's folder.
    for (const char* sub : {"conf", "state", "cache", "spool", "tmp", "log", "jobs", "bin/backend"})
        fs::create_directories(d / sub);
    // The scheduler runs the system's job helper; the backend is ours alone.
    std::error_code ec;
    // Errors are ignored, so a later prepare() in the same folder, where the links already exist,
    // still goes on.
    fs::create_directory_symlink("/usr/lib/cups/daemon", d / "bin/daemon", ec);
    fs::create_directory_symlink("/usr/lib/cups/filter", d / "bin/filter", ec);
    fs::create_directory_symlink("/usr/lib/cups/notifier", d / "bin/notifier", ec);
    const fs::path backend = d / "bin/backend/keep";
    // The name first, then the document under its final name in one step,
    // so a kept .pdf is always whole and its .title is there.
    write_text(backend,
               "#!/bin/sh\n"
               "[ $# -eq 0 ] && { echo 'direct keep \"Unknown\" \"Job keeper\"'; exit 0; }\n"
               "dir=${DEVICE_URI#keep:}\n"
               "printf '%s' \"$3\" > \"$dir/$1.title\" || exit 1\n"
               "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > \"$dir/$1.part\" || exit 1\n"
               "mv \"$dir/$1.part\" \"$dir/$1.pdf\"\n");
    // Only the scheduler's user runs a backend that others may not read.
    fs::permissions(backend, fs::perms::owner_all);
    // Both log() and the ErrorLog line below use this path.
    m_log_file = (d / "log/error_log").string();
    std::ostringstream conf;
    conf << "LogLevel info\n"
         << "Listen 127.0.0.1:" << port << "\n"
         << "Browsing No\n"
         << "BrowseLocalProtocols none\n"
         << "DefaultAuthType None\n"
         << "WebInterface No\n"
         << "PreserveJobHistory Yes\n"
         << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
         << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    write_text(d / "conf/cupsd.conf", conf.str());
    std::ostringstream files;
    files << "ServerRoot " << (d / "conf").string() << "\n"
          << "StateDir " << (d / "state").string() << "\n"
          << "CacheDir " << (d / "cache").string() << "\n"
          << "RequestRoot " << (d / "spool").string() << "\n"
          << "TempDir " << (d / "tmp").string() << "\n"
          << "ServerBin " << (d / "bin").string() << "\n"
          << "AccessLog " << (d / "log/access_log").string() << "\n"
          << "ErrorLog " << m_log_file << "\n"
          << "PageLog " << (d / "log/page_log").string() << "\n"
          << "SystemGroup root\n"
          << "Sandboxing relaxed\n";
    write_text(d / "conf/cups-files.conf", files.str());
    std::ostringstream printers;
    // The one printer sends its jobs to the keep backend, whose URI carries the folder that kept()
    // reads.
    printers << "<DefaultPrinter " << kPrinter << ">\n"
             << "Info Keeps each job\n"
             << "DeviceURI keep:" << jobs().string() << "\n"
             << "State Idle\nAccepting Yes\nShared No\n"
             << "</DefaultPrinter>\n";
    write_text(d / "conf/printers.conf", printers.str());
    // -f keeps cupsd in the foreground, and -c and -s point it at the two files written here.
    return {"cupsd", "-f", "-c", (d / "conf/cupsd.conf").string(), "-s", (d / "conf/cups-files.conf").string()};
}

std::vector<int> CupsServer::kept() const {
    std::vector<int> ids;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(jobs(), ec))
        if (e.path().extension() == ".pdf") ids.push_back(std::atoi(e.path().stem().c_str()));
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool CupsServer::wait_for_kept(size_t count, int ms) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // A count of zero returns true at once; otherwise the folder is polled every 50 ms until the
    // deadline.
    while (kept().size() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        usleep(50 * 1000);
    }
    return true;
}

std::string CupsServer::jobs_listed() const {
    return command_output("lpstat -h " + server() + " -W all -o 2>&1");
}

bool CupsServer::admin(const std::string& command_and_args) const {
    const size_t space = command_and_args.find(' ');
    const std::string program = command_and_args.substr(0, space);
    // rest keeps its leading space. For "lpadmin -x p" this runs the found lpadmin with "-h", then
    // the server, then " -x p".
    const std::string rest = space == std::string::npos ? "" : command_and_args.substr(space);
    const std::string path = find_program(program);
    if (path.empty()) return false;
    // The program's output is discarded; only its exit status decides the result.
    return std::system((path + " -h " + server() + rest + " >/dev/null 2>&1").c_str()) == 0;
}

// --- tiny HTTP server ----------------------------------------------------------

TinyHttpServer::TinyHttpServer(std::string response, size_t cut_after, int stall_ms, size_t filler)
    : m_response(std::move(response)), m_cut_after(cut_after), m_stall_ms(stall_ms), m_filler(filler) {
    // The socket is open before the thread starts, so serve() never polls an unset descriptor.
    m_listen_fd = listen_on_loopback(m_port);
    m_thread = std::thread([this] { serve(); });
}

std::unique_ptr<TinyHttpServer> TinyHttpServer::Endless(std::string head, size_t bound) {
    // With no cut, the whole head is sent and then up to bound bytes of zero filler follow, with
    // no stall.
    return std::make_unique<TinyHttpServer>(std::move(head), SIZE_MAX, 0, bound);
}

TinyHttpServer::~TinyHttpServer() {
    // serve() polls at most 50 ms at a time, so it sees the flag and ends soon; the listening
    // socket is closed only after the thread is gone.
    m_stop = true;
    m_thread.join();
    close(m_listen_fd);
}

std::string TinyHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<std::string> TinyHttpServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void TinyHttpServer::serve() {
    // Connections are answered one at a time; a second client waits in the listen backlog.
    while (!m_stop) {
        pollfd p{m_listen_fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int fd = accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::string head;
        char buf[4096];
        // Reading stops at the blank line after the head, after two seconds of silence, or when
        // the client closes; a partial head is still recorded.
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd q{fd, POLLIN, 0};
            if (poll(&q, 1, 2000) <= 0) break;
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            head.append(buf, static_cast<size_t>(n));
        }
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(head);
        }
        // The stall runs in 20 ms steps, so stopping the server cuts it short.
        for (int waited = 0; waited < m_stall_ms && !m_stop; waited += 20)
            usleep(20 * 1000);
        // With a 100-byte response and cut_after 40, only 40 bytes are sent and the connection is
        // then closed.
        const size_t total = std::min(m_response.size(), m_cut_after);
        size_t sent = 0;
        while (sent < total) {
            // MSG_NOSIGNAL turns a vanished client into an error return instead of SIGPIPE.
            const ssize_t n = send(fd, m_response.data() + sent, total - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        // Filler follows only a response sent in full, so a cut answer is never padded.
        if (sent == m_response.size()) send_filler(fd);
        shutdown(fd, SHUT_RDWR);
        close(fd);
    }
}

void TinyHttpServer::send_filler(int fd) {
    const std::vector<char> block(64 * 1024, '\0');
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    size_t sent = 0;
    // Zeros are sent until m_filler bytes are out, the server stops, or ten seconds pass. Each
    // poll waits 100 ms for room to write.
    while (sent < m_filler && !m_stop && std::chrono::steady_clock::now() < deadline) {
        pollfd q{fd, POLLOUT, 0};
        if (poll(&q, 1, 100) <= 0) continue;
        const ssize_t n = send(fd, block.data(), std::min(block.size(), m_filler - sent), MSG_NOSIGNAL);
        if (n <= 0) break; // the client went away
        sent += static_cast<size_t>(n);
        // m_filler_sent adds up over every connection; it is not reset here.
        m_filler_sent += static_cast<size_t>(n);
    }
}

} // namespace kltest
