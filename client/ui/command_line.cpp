/*
 * Reads the client's command-line switches into the run's context and connection settings. Each
 * argument loses one marker ("--", "/" or "-") and is matched by prefix, without regard to case,
 * against a table of names; a value follows ":" or "=". ParseCommandLine applies the arguments in
 * order, so a later switch overrides an earlier one. UnknownArguments and AsksForAutomaticMode run
 * the same parser on fresh local objects, to look at the arguments without changing the real ones.
 */
#include "client/ui/command_line.h"

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/base/strings.h"

namespace klc {
namespace {

using Value = std::optional<std::string_view>;

// As strtol with base 0: decimal, "0x" hexadecimal, leading-zero octal,
// stopping at the first character that does not fit.
int32_t ToNumber(std::string_view text) {
    // The copy ends in a NUL for strtol. "0x10" gives 16, "010" gives 8, "5ms" gives 5, and text
    // with no leading digits gives 0.
    std::string s(text);
    return static_cast<int32_t>(std::strtol(s.c_str(), nullptr, 0));
}

// A name in upper case and its handler. The handler gets the value, or nullopt when the switch had
// none.
struct Switch {
    const char* name;
    void (*handle)(Value value, CClientContext& ctx, ConnectionSettings& conn);
};

// Tried in this order, so BACKUPDIR is met before BACKUP and LOGFILE before LOG.
const Switch kSwitches[] = {
    {"WORKDIR", [](Value, CClientContext&, ConnectionSettings&) {}},
    {"BACKUPDIR", [](Value v, CClientContext& ctx,
                     ConnectionSettings&) { ctx.backup_folder = std::string(v.value_or("")); }},
    {"INIFILE", [](Value v, CClientContext& ctx,
                   ConnectionSettings&) { ctx.server_list_file = std::string(v.value_or("")); }},
    {"INFFILE",
     [](Value v, CClientContext& ctx, ConnectionSettings&) {
         // The address also serves as the server's shown name; a switch with no value clears both.
         ctx.current_server.url = std::string(v.value_or(""));
         ctx.current_server.name = ctx.current_server.url;
     }},
    {"LOGFILE",
     [](Value v, CClientContext& ctx, ConnectionSettings&) { ctx.log_file = std::string(v.value_or("")); }},
    {"PRODUCT",
     [](Value v, CClientContext& ctx, ConnectionSettings&) {
         // Without a value, or with an empty one, both filters stay. "Word,SP2" splits at the
         // first comma into product "Word" and update "SP2". Without a comma, the update filter
         // keeps its value.
         if (!v || v->empty()) return;
         size_t comma = v->find(',');
         if (comma == std::string_view::npos) {
             ctx.product_filter = std::string(*v);
             return;
         }
         ctx.product_filter = std::string(v->substr(0, comma));
         ctx.update_filter = std::string(v->substr(comma + 1));
     }},
    {"TIMEOUT",
     [](Value v, CClientContext&, ConnectionSettings& conn) {
         if (!v) return;
         // Zero, which also comes from text that is not a number, keeps the current timeout.
         if (int32_t n = ToNumber(*v); n != 0) conn.request_timeout = n;
     }},
    {"AUTO", [](Value, CClientContext& ctx, ConnectionSettings&) { ctx.automatic_mode = 1; }},
    {"LOG",
     [](Value v, CClientContext& ctx, ConnectionSettings&) {
         // "LOG" alone leaves the level; "LOG=x" sets it to 0.
         if (v) ctx.log_level = ToNumber(*v);
     }},
    {"BACKUP",
     [](Value v, CClientContext& ctx, ConnectionSettings&) {
         if (v) ctx.backup_mode = ToNumber(*v);
     }},
    {"RUN", [](Value v, CClientContext& ctx,
               ConnectionSettings&) { ctx.final_program = std::string(v.value_or("")); }},
    {"SCRIPT", [](Value v, CClientContext& ctx,
                  ConnectionSettings&) { ctx.script_text = std::string(v.value_or("")); }},
    {"NOSETTINGS", [](Value v, CClientContext& ctx,
                      ConnectionSettings&) { ctx.settings_button = (v && !plat::iequals(*v, "0")) ? 1 : 0; }},
};

std::string_view StripMarker(std::string_view a) {
    // "--" is tried first, so "--AUTO" loses both dashes. Only one marker goes: "//AUTO" becomes
    // "/AUTO", which matches no name.
    if (a.starts_with("--")) return a.substr(2);
    if (a.starts_with("/") || a.starts_with("-")) return a.substr(1);
    return a;
}

// The names are ASCII: compared byte by byte without regard to case, so a
// letter outside ASCII never shifts where the value starts.
bool StartsWithName(std::string_view arg, std::string_view name) {
    // Only the name's length is compared; the caller checks what follows it.
    if (arg.size() < name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = arg[i];
        // Only the argument is raised to upper case; the table's names are upper case already.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != name[i]) return false;
    }
    return true;
}

} // namespace

bool ParseParam(std::string_view argument, CClientContext& ctx, ConnectionSettings& connection) {
    std::string_view arg = StripMarker(argument);
    // An empty argument, or one that was only a marker, is no switch.
    if (arg.empty()) return false;
    for (const Switch& sw : kSwitches) {
        std::string_view name = sw.name;
        if (!StartsWithName(arg, name)) continue;
        // The bare name gives nullopt, which differs from "NAME=" with its empty value.
        if (arg.size() == name.size()) {
            sw.handle(std::nullopt, ctx, connection);
            return true;
        }
        // Any other character after the name moves on to the next entry: "LOGFILEX" matches
        // LOGFILE's prefix but fails here, then fails LOG the same way. "BACKUPDIR:c:\b" gives
        // BACKUPDIR the value "c:\b".
        char next = arg[name.size()];
        if (next == ':' || next == '=') {
            sw.handle(arg.substr(name.size() + 1), ctx, connection);
            return true;
        }
    }
    return false;
}

void ParseCommandLine(const std::vector<std::string>& arguments, CClientContext& ctx,
                      ConnectionSettings& connection) {
    // Arguments that are no switch are passed over without notice.
    for (const std::string& a : arguments)
        ParseParam(a, ctx, connection);
}

std::vector<std::string> UnknownArguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> unknown;
    CClientContext probe;
    ConnectionSettings run;
    for (const std::string& a : arguments)
        if (!a.empty() && !ParseParam(a, probe, run)) unknown.push_back(a);
    return unknown;
}

bool AsksForAutomaticMode(const std::vector<std::string>& arguments) {
    CClientContext probe;
    ConnectionSettings run;
    ParseCommandLine(arguments, probe, run);
    // AUTO anywhere among the arguments counts.
    return probe.automatic_mode != 0;
}

bool WantsHelp(const std::vector<std::string>& arguments) {
    for (const std::string& a : arguments)
        if (a == "--help" || a == "-help" || a == "/help" || a == "/?" || a == "-h" || a == "-?") return true;
    return false;
}

std::string HelpText() {
    return "Usage: KLClient [switch ...]\n"
           "Switches may begin with /, - or --; a value follows = or :.\n"
           "  INIFILE=file      server list file (default KLClient.INI)\n"
           "  INFFILE=url       catalogue address; skips the server choice\n"
           "  PRODUCT=name[,update]  install only this product (and update)\n"
           "  AUTO              run unattended from the catalogue to the end\n"
           "  LOG=0..3          log level for this run\n"
           "  LOGFILE=file      log file for this run (default KLClient.LOG)\n"
           "  TIMEOUT=ms        transfer stall limit for this run\n"
           "  BACKUP=0..2       backup mode for this run\n"
           "  BACKUPDIR=folder  backup folder\n"
           "  RUN=command       program started when the client ends\n"
           "  SCRIPT=text       skip to the log page\n"
           "  NOSETTINGS[=0]    hide the Settings button\n"
           "  WORKDIR=folder    accepted and ignored\n"
           "Exit status: 0 on success, 256 + code for a negative result, 1 when\n"
           "another instance is already running, 2 when the wizard has no display\n"
           "to open on (an unattended run with AUTO needs none).\n";
}

} // namespace klc
