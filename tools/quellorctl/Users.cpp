// quellorctl users, user show, user warned, login.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "Fields.h"
#include "Tool.h"
#include "quellor_dal.h"

namespace qctl {

namespace {

// Filled by the parser, then read by RunUsers only once the command runs. `expiring` and `admins`
// exclude each other on the command line.
struct UsersOptions {
    bool expiring = false;
    bool admins = false;
    bool json = false;
    PageOptions page;
};

// The rows of `users --json` for the users a condition selects (with
// `limit` 1 or more: a page of at most that many after the user `after`);
// an empty array when there are none.
Outcome UserRows(DAL_USER_CON condition, char const* what, int after, int limit, json& out)
{
    // A positive limit asks for one page and 0 for the whole list. DAL_NO_DATA is not a failure
    // here: it skips the loop below, so the answer is an empty array rather than null.
    CIdList ids;
    int result = limit > 0 ? DB_User::GetListPage(ids, condition, after, limit) : DB_User::GetList(ids, condition);
    if (result != DAL_OK && result != DAL_NO_DATA)
        return Failed(result, std::string("listing the ") + what);
    json rows = json::array();
    for (int i = 0; result != DAL_NO_DATA && i < ids.GetCount(); ++i) {
        int id = ids.Get(i);
        CQlrUser user;
        int read = DB_User::GetDetail(id, user);
        if (read == DAL_NO_DATA)
            continue; // deleted since it was listed
        if (read != DAL_OK)
            return Failed(read, "reading user " + std::to_string(id));
        // DAL_NO_DATA from the expiry lookup does not drop the user: the row is still added, with
        // `days` having started at 0. Another failure abandons the whole list.
        int days = 0;
        read = DB_User::GetUserExpire(id, days);
        if (read != DAL_OK && read != DAL_NO_DATA)
            return Failed(read, "reading the password expiry of user " + std::to_string(id));
        ST_USER_VALUES const& u = *user.GetUserInfo();
        // RunUsers builds its text table from these same keys, so a key renamed here must be
        // renamed there too.
        rows.push_back(
            {{"user_id", u.column_0}, {"login_name", TextJson(u.column_1)}, {"ad_login_name", TextJson(u.column_2)},
                {"user_name", TextJson(u.column_5)}, {"authority", u.column_3}, {"password_expires_in_days", days},
                {"expiry_warning_sent", u.column_14 != 0}, {"last_login_time", TimeJson(u.column_16)}});
    }
    // Assigned only after the last row, so a failure on the way leaves the caller's value
    // untouched instead of half filled.
    out = std::move(rows);
    return Outcome();
}

int RunUsers(UsersOptions const& o)
{
    DAL_USER_CON condition = o.expiring ? DAL_USER_CON_EXPIRE_NOTICE
        : o.admins                      ? DAL_USER_CON_AUTHORITY1
                                        : DAL_USER_CON_ALL;
    char const* what = o.expiring ? "users to warn of their password's expiry"
        : o.admins                ? "users holding right 1"
                                  : "users";
    int after = 0;
    if (!AfterNumbers(o.page, 1, &after)) {
        Error("--after must be a user id (not '" + o.page.after + "')");
        return kExitUsage;
    }
    // A page, and one user more to tell whether more follow.
    json rows;
    // With a limit of 100 this asks for 101 users. If 101 come back, `more` is true, the last one
    // is cut off and 100 are shown.
    Outcome const outcome = UserRows(condition, what, after, o.page.limit + 1, rows);
    if (!outcome.Ok())
        return Report(outcome);
    bool const more = static_cast<int>(rows.size()) > o.page.limit;
    if (more)
        rows.erase(rows.begin() + o.page.limit, rows.end());
    // The note of a full page, after what was printed.
    auto note = [&] {
        // The surplus row is gone by now, so the last row is the last one shown, and its id given
        // to --after continues with the user that was cut off.
        if (more)
            NoteMore(o.page, "users", rows.back()["user_id"].dump());
    };
    if (o.json) {
        PrintJson(rows);
        note();
        return kExitOk;
    }
    // An empty list is an answer like any other.
    if (rows.empty()) {
        std::cout << "no " << what << "\n";
        return kExitOk;
    }
    // Names and times may be JSON null, and get<std::string>() throws on null, so a null becomes
    // an empty cell.
    auto text = [](json const& value) { return value.is_string() ? value.get<std::string>() : std::string(); };
    Table table({"ID>", "LOGIN", "AD LOGIN", "NAME", "RIGHTS>", "EXPIRES IN>", "WARNED", "LAST LOGIN"});
    for (auto const& r : rows)
        table.Add({r["user_id"].dump(), text(r["login_name"]), text(r["ad_login_name"]), text(r["user_name"]),
            r["authority"].dump(), r["password_expires_in_days"].dump() + " days",
            r["expiry_warning_sent"].get<bool>() ? "yes" : "no", ShortTime(text(r["last_login_time"]).c_str())});
    table.Print();
    note();
    return kExitOk;
}

// A user given as an id or a login name: digits are an id, unless no user
// has that id and one has that login name.
int FindUser(std::string const& who, int& id)
{
    // Fewer than 10 digits means at most 999999999, which fits an int, so atoi cannot overflow. A
    // longer run of digits, such as 1234567890, is tried only as a login name.
    bool const digits = !who.empty() && who.find_first_not_of("0123456789") == std::string::npos && who.size() < 10;
    if (digits) {
        id = std::atoi(who.c_str());
        CQlrUser user;
        int const result = DB_User::GetDetail(id, user);
        // Only DAL_NO_DATA falls through to the login name. A database failure ends the search
        // here, so that it is not mistaken for a missing id.
        if (result != DAL_NO_DATA)
            return result == DAL_OK ? kExitOk : Report(result, Db::Main, "reading user " + who);
    }
    // The lookup is given a writable pointer, so it works on a copy and the caller's text stays as
    // typed for the messages.
    std::string name = who;
    int const result = DB_User::GetUserIdFromLoginName(&name[0], id);
    if (result == DAL_OK)
        return kExitOk;
    return Report(result, Db::Main, "looking up user " + who,
        digits ? "no user with the id or login name " + who : "no user with the login name " + who);
}

int RunUserShow(std::string const& who, bool as_json)
{
    int id = 0;
    int const found = FindUser(who, id);
    if (found != kExitOk)
        return found;
    // FindUser hands back only the id, so the record is read here even if an id lookup has just
    // read it. A user deleted in between is reported as missing.
    CQlrUser user;
    int result = DB_User::GetDetail(id, user);
    if (result != DAL_OK)
        return Report(result, Db::Main, "reading user " + std::to_string(id), "no user " + std::to_string(id));
    int days = 0;
    DB_User::GetUserExpire(id, days);
    Fields fields = UserFields(*user.GetUserInfo());
    if (as_json) {
        // The JSON is made before the expiry joins the fields: there it is a plain number under
        // its own key, while the text output gets a field such as "12 days".
        json out = FieldsJson(fields);
        out["password_expires_in_days"] = days;
        PrintJson(out);
        return kExitOk;
    }
    fields.push_back({"password expires in", std::to_string(days) + " days"});
    PrintFields(fields, "");
    return kExitOk;
}

int RunUserWarned(int id)
{
    int result = DB_User::SendExpireEMail(id);
    if (result != DAL_OK)
        return Report(result, Db::Main, "recording the expiry warning of user " + std::to_string(id),
            "no user " + std::to_string(id));
    std::cout << "recorded that user " << id << " was warned of the password's expiry\n";
    return kExitOk;
}

// ---------------------------------------------------------------------------
// Reading a password without echo.

int g_tty = -1;
// The settings from before echo was turned off, meaningful only while g_tty is 0 or more. They are
// globals because a signal handler receives nothing but the signal number.
termios g_saved;

// Shared by the normal path and the signal handler; does nothing while no password is being read.
// TCSAFLUSH also discards input that was typed but not yet read.
void RestoreTerminal()
{
    if (g_tty >= 0)
        tcsetattr(g_tty, TCSAFLUSH, &g_saved);
}

// Without this, interrupting the prompt would leave the user's shell with echo off.
void OnSignal(int sig)
{
    RestoreTerminal();
    // The default action must be back before the signal is raised again; otherwise this handler
    // would run once more instead of the process ending. Dying by the signal itself lets the
    // parent see the true cause.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Reads byte by byte so that nothing after the newline is taken from the descriptor. The newline
// is not stored, and an empty line still counts as a line.
bool ReadLine(int fd, std::string& line)
{
    line.clear();
    char c;
    ssize_t n;
    while ((n = read(fd, &c, 1)) == 1) {
        if (c == '\n')
            return true;
        line += c;
    }
    // Input that ends without a newline is accepted if it held something: "abc" then end of file
    // gives true, end of file at once gives false. A read error gives false.
    return n == 0 && !line.empty();
}

// False when there is no terminal; `password` then stays empty.
bool ReadPasswordFromTerminal(std::string const& prompt, std::string& password)
{
    // The controlling terminal is opened directly, so the prompt works even when standard input or
    // output is redirected.
    int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios t;
    if (tcgetattr(fd, &t) != 0) {
        close(fd);
        return false;
    }
    // The settings are stored before g_tty makes them usable, and both before the handlers are
    // installed and echo goes off, so a signal at any later point finds something valid to
    // restore.
    g_saved = t;
    g_tty = fd;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGHUP, OnSignal);
    // ECHO off hides what is typed, while ECHONL still echoes the newline, so later output starts
    // on a line of its own after Enter.
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    t.c_lflag |= ECHONL;
    tcsetattr(fd, TCSAFLUSH, &t);
    if (write(fd, prompt.data(), prompt.size()) < 0) {
        // The prompt is a courtesy; reading goes on.
    }
    bool ok = ReadLine(fd, password);
    // The terminal is restored while the handlers still stand, and g_tty is cleared before the
    // descriptor is closed, so the handler cannot use a closed descriptor.
    RestoreTerminal();
    g_tty = -1;
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    close(fd);
    return ok;
}

void Wipe(std::string& secret)
{
    // Writing through a volatile pointer keeps the compiler from dropping the zeros as dead
    // stores; clear() alone would only reset the length and leave the characters in memory.
    volatile char* p = secret.empty() ? nullptr : &secret[0];
    for (size_t i = 0; i < secret.size(); ++i)
        p[i] = 0;
    secret.clear();
}

// Holds no password: RunLogin reads it when the command runs, so it never passes through the
// parser.
struct LoginOptions {
    std::string name;
    bool ad = false;
    bool from_stdin = false;
    int required = 0;
    bool json = false;
};

int RunLogin(LoginOptions const& o)
{
    std::string password;
    if (o.from_stdin) {
        if (!ReadLine(STDIN_FILENO, password) && password.empty()) {
            Error("no password on standard input");
            return kExitUsage;
        }
    } else if (!ReadPasswordFromTerminal("Password for " + o.name + ": ", password)) {
        Error("no terminal to read the password from; give it on standard input with --password-stdin");
        return kExitUsage;
    }
    // A line ending in CR LF, "secret\r\n", arrives as "secret\r" because ReadLine removes only
    // the newline. One trailing CR is dropped, or the password would not match.
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    int user_id = 0;
    // Starts as a refusal, so a login counts as accepted only when the library sets an accepting
    // outcome.
    DAL_LOGIN_RESULT outcome = DAL_LOGIN_RESULT_DENIED1;
    int result = DB_User::Login(o.ad ? DAL_LOGIN_TYPE_AD_LOGIN_NAME : DAL_LOGIN_TYPE_LOGIN_NAME, o.name.c_str(),
        password.c_str(), o.required, user_id, outcome);
    // Done before the result is looked at, so that the error return below and the normal path both
    // leave the password overwritten.
    Wipe(password);
    if (result != DAL_OK)
        return Report(result, Db::Main, "logging in " + o.name,
            "login of " + o.name + " refused: the user row was not found after the check");
    // DAL_OK above only says that the check was carried out; the verdict is in `outcome`, and two
    // of its values accept the login.
    bool accepted = outcome == DAL_LOGIN_RESULT_OK || outcome == DAL_LOGIN_RESULT_OK_OTHER;
    if (o.json) {
        json out = {{"login_name", o.name}, {"accepted", accepted}, {"result", static_cast<int>(outcome)},
            {"result_name", LoginResultName(outcome)}};
        // A refused login gets a null user_id, whatever number the call left behind. With --json a
        // refusal is an answer on standard output; otherwise it is an error message. The exit
        // status is the same for both.
        out["user_id"] = accepted ? json(user_id) : json(nullptr);
        PrintJson(out);
    } else if (accepted) {
        std::cout << "login of " << o.name << " " << LoginResultName(outcome) << ": user " << user_id << "\n";
    } else {
        Error("login of " + o.name + " " + LoginResultName(outcome));
    }
    return accepted ? kExitOk : kExitNotFound;
}

} // namespace

// Limit 0 selects the unpaged list, so `after` is not used.
Outcome UserListJson(json& out) { return UserRows(DAL_USER_CON_ALL, "users", 0, 0, out); }

void AddUserCommands(CLI::App& app, Runner& run)
{
    // Shared ownership keeps the options alive after this function returns: CLI11 writes into them
    // while parsing, and the stored runner reads them later. `run` is captured by reference and
    // must outlive the parsing.
    auto list = std::make_shared<UsersOptions>();
    CLI::App* users = app.add_subcommand("users", "List the users");
    auto* expiring = users->add_flag("--expiring", list->expiring,
        "Only the users to warn: password 150 to 180 days old, not yet warned");
    auto* admins = users->add_flag("--admins", list->admins, "Only the users holding right 1 (administrators)");
    expiring->excludes(admins);
    AddPageOptions(*users, list->page, "Only the users after the user with this id");
    users->add_flag("--json", list->json, "Print JSON");
    // The callback only stores the work; nothing touches the database until the caller invokes
    // `run`.
    users->callback([list, &run] { run = [list] { return RunUsers(*list); }; });

    CLI::App* user = app.add_subcommand("user", "Show a user, or record an expiry warning");
    user->require_subcommand(1);
    auto show_id = std::make_shared<std::string>();
    auto show_json = std::make_shared<bool>(false);
    CLI::App* show = user->add_subcommand("show", "Show a user's record");
    show->add_option("USER", *show_id, "User id or login name (matched without regard to case)")
        ->required()
        ->check(CLI::Validator(
            [](std::string& text) {
                // An empty string means accepted. "-5" is refused as a negative id, while "-bob"
                // or a lone "-" passes this check as a possible login name.
                bool const negative =
                    text.size() > 1 && text[0] == '-' && text.find_first_not_of("0123456789", 1) == std::string::npos;
                return negative ? "an id must be 0 or more (not " + text + ")" : std::string();
            },
            "ID or NAME", "UserId"));
    show->add_flag("--json", *show_json, "Print JSON");
    show->callback(
        [show_id, show_json, &run] { run = [show_id, show_json] { return RunUserShow(*show_id, *show_json); }; });
    auto warned_id = std::make_shared<int>(0);
    CLI::App* warned = user->add_subcommand("warned", "Record that the user was warned of the password's expiry");
    warned->add_option("ID", *warned_id, "User id")->required()->check(NonNegative());
    warned->callback([warned_id, &run] { run = [warned_id] { return RunUserWarned(*warned_id); }; });

    auto login = std::make_shared<LoginOptions>();
    CLI::App* login_cmd = app.add_subcommand("login", "Check a user's login and password");
    login_cmd->add_option("NAME", login->name, "Login name (matched without regard to case)")->required();
    login_cmd->add_flag("--ad", login->ad, "NAME is the directory login name (matched exactly)");
    login_cmd->add_flag("--password-stdin", login->from_stdin,
        "Read the password from the first line of standard input");
    login_cmd->add_option("--require", login->required, "Rights (bits) the user must hold, default 0")
        ->check(NonNegative());
    login_cmd->add_flag("--json", login->json, "Print JSON");
    login_cmd->footer("The password is read from the terminal without echo, or with --password-stdin from "
                      "standard input; it is never taken from the command line. Exit status 1 when the "
                      "login is refused.");
    login_cmd->callback([login, &run] { run = [login] { return RunLogin(*login); }; });
}

} // namespace qctl
