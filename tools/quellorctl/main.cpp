// quellorctl: see and drive the state that the quellor-dal library keeps.
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include <quellor_dal/DALVersion.h>

#include "Tool.h"

// Turns one command line into one run of a command and an exit status. The Add functions register
// their commands on the CLI app and share one Runner, which is called only after the line has been
// checked and parsed, so a usage error ends with kExitUsage before a command runs. The options
// that hold for the whole line are taken first, because the check and the parse work on the line
// without --local. A request for completions leaves before all of that.
int main(int argc, char** argv)
{
    CLI::App app{"quellorctl " QUELLOR_DAL_VERSION ": inspect and drive the state of the disc-publishing server "
                 "through the quellor-dal library"};
    app.footer("Connections: QUELLOR_DAL_MAIN and QUELLOR_DAL_PANEL, else the file named by QUELLOR_DAL_CONFIG "
               "(default /etc/quellor/dal.conf), else the built-in defaults.\n"
               "Exit status: 0 success (an empty list too), 1 nothing found for the one object asked for, "
               "login refused, or (check) a schema that is not as the library reads it, 2 bad arguments, "
               "3 database error (cannot connect, or a statement refused), 4 setting changed meanwhile.\n"
               "Every failure prints the library's reason after the tool's own line: \"  reason: <message> "
               "[SQLSTATE]\", then the server's detail and hint when it sent them.\n"
               "With --json, standard output is always JSON (null when nothing is found) and failures are JSON "
               "objects on standard error.\n"
               "Times are shown in UTC with their zone; --local (anywhere on the line) shows them in the local zone "
               "and reads the times given in it.");
    app.set_version_flag("--version", QUELLOR_DAL_VERSION);

    qctl::Runner run;
    qctl::AddInitCommand(app, run);
    qctl::AddCheckCommand(app, run);
    qctl::AddMigrateCommand(app, run);
    qctl::AddDemoCommand(app, run);
    qctl::AddJobCommands(app, run);
    qctl::AddDiscCommands(app, run);
    qctl::AddStatusCommands(app, run);
    qctl::AddSettingCommands(app, run);
    qctl::AddLogCommands(app, run);
    qctl::AddHistoryCommands(app, run);
    qctl::AddUserCommands(app, run);
    qctl::AddPanelCommand(app, run);
#ifdef QUELLORCTL_WITH_SERVE
    qctl::AddServeCommand(app, run);
#endif

    // Taken from the raw words, ahead of the check and the parse, which would refuse a half-typed
    // line. With argc 2 the vector is empty.
    if (argc >= 2 && std::string(argv[1]) == "__complete") {
        qctl::Complete(app, std::vector<std::string>(argv + 2, argv + argc));
        return qctl::kExitOk;
    }
    // --json and --local hold for the whole line; --local is the tool's own
    // and taken out before the commands see the line.
    std::vector<char*> args(argv, argv + argc);
    // `i` stays put after an erase, since the next word has moved into its place: in `quellorctl
    // --local --json`, index 1 is --local first and --json on the next pass. --json stays in the
    // line for the parser, and words after -- are left as they are.
    for (size_t i = 1; i < args.size() && std::string(args[i]) != "--";) {
        std::string const arg = args[i];
        if (arg == "--json")
            qctl::SetJsonOutput(true);
        if (arg == "--local") {
            qctl::SetLocalTime(true);
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
    }
    int const count = static_cast<int>(args.size());
    // Ends the array with a null as argv does; `count` was taken before, so it leaves the null
    // out.
    args.push_back(nullptr);
    if (count < 2) {
        std::cerr << qctl::ShortHelp(app);
        return qctl::kExitUsage;
    }
    std::string unknown;
    CLI::App* command = &app;
    if (!qctl::CheckArguments(app, count, args.data(), unknown, command)) {
        qctl::Error(unknown);
        return qctl::kExitUsage;
    }
    try {
        app.parse(count, args.data());
    } catch (CLI::ParseError const& e) {
        // CLI11 throws for --help and --version too, with exit code 0; app.exit prints their text.
        if (e.get_exit_code() == 0)
            return app.exit(e);
        qctl::Error(qctl::Reworded(e, command));
        return qctl::kExitUsage;
    }
    if (!run) {
        std::cerr << qctl::ShortHelp(app);
        return qctl::kExitUsage;
    }
    try {
        return run();
    } catch (std::bad_alloc const&) {
        // std::bad_alloc is itself a std::exception, so its handler has to stand before the
        // general one.
        qctl::Error("out of memory");
    } catch (std::exception const& e) {
        qctl::Error(e.what());
    }
    return qctl::kExitDatabase;
}
