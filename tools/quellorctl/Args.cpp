// quellorctl: checks of the command line that name what was given wrong and
// suggest what was probably meant, and the validators of the options.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <type_traits>
#include <vector>

#include <unistd.h>

#include "Tool.h"

namespace qctl {

namespace {

// Edits (insert, delete, replace, swap of two neighbours) between a and b.
size_t Distance(std::string const& a, std::string const& b)
{
    size_t const n = a.size(), m = b.size();
    // Cell (i, j) holds the edits between the first i characters of `a` and the first j of `b`, so
    // the answer ends up in the last cell. The extra row and column stand for the empty prefix,
    // which lets either string be empty.
    std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
    for (size_t i = 0; i <= n; ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= m; ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // A swap of neighbours counts as one edit, continuing from the cell before both
            // characters. For "lsit" and "list" the cell at i = 3, j = 3 takes d[1][1] + 1 = 1,
            // where replacing both letters would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

std::string Lower(std::string text)
{
    // Works byte by byte. The cast to unsigned char is needed because `tolower` is undefined for
    // negative values, which a plain char outside ASCII can have.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Joins the command names from the outermost down to `app`, separated by spaces. The root has no
// parent and is left out, so its path is empty; callers rely on that to word messages for the bare
// tool.
std::string Path(CLI::App const* app)
{
    std::string path;
    for (CLI::App const* a = app; a != nullptr && a->get_parent() != nullptr; a = a->get_parent())
        path = a->get_name() + (path.empty() ? "" : " " + path);
    return path;
}

std::vector<std::string> SubcommandNames(CLI::App* app)
{
    std::vector<std::string> names;
    // With a filter CLI11 returns the registered subcommands it accepts; without one it would
    // return those already parsed, and CheckArguments and Complete look at the words themselves
    // instead of a parse result.
    for (CLI::App* sub : app->get_subcommands([](CLI::App*) { return true; }))
        names.push_back(sub->get_name());
    return names;
}

// The option of `app` named `name` ("--queue", "-h"), or null.
CLI::Option* FindOption(CLI::App* app, std::string const& name)
{
    for (CLI::Option* o : app->get_options()) {
        for (auto const& l : o->get_lnames())
            if (name == "--" + l)
                return o;
        for (auto const& s : o->get_snames())
            if (name == "-" + s)
                return o;
    }
    return nullptr;
}

// Gives long names only, with their dashes, so that they compare directly with what the user
// typed. Short names are recognised by FindOption but not suggested.
std::vector<std::string> OptionNames(CLI::App* app)
{
    std::vector<std::string> names;
    // Hidden options (old names kept for a while) are not suggested.
    for (CLI::Option* o : app->get_options())
        if (!o->get_group().empty())
            for (auto const& l : o->get_lnames())
                names.push_back("--" + l);
    return names;
}

bool LooksLikeNumber(std::string const& arg)
{
    // Lets negative numbers such as "-5" or "-.5" pass as arguments instead of being looked up as
    // options. A lone "-" is too short to match.
    return arg.size() > 1 && arg[0] == '-' && (std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.');
}

} // namespace

// Returns the candidate nearest to `word` in its own spelling, or an empty string when none is
// near enough or there are no candidates. Case is ignored throughout.
std::string Closest(std::string const& word, std::vector<std::string> const& candidates)
{
    // The same word in another case first (--JSON, history for HISTORY).
    for (auto const& c : candidates)
        if (Lower(c) == Lower(word))
            return c;
    std::string best;
    size_t best_distance = SIZE_MAX;
    for (auto const& c : candidates) {
        size_t d = Distance(Lower(word), Lower(c));
        // An abbreviation counts as at most one edit, however much is left out: "hist" is three
        // edits from "history" but gets distance 1. One letter alone is too little to count as an
        // abbreviation.
        if (word.size() >= 2 && Lower(c).compare(0, word.size(), Lower(word)) == 0)
            d = std::min<size_t>(d, 1);
        // The strict comparison keeps the earlier candidate on a tie, so the order of the list
        // decides.
        if (d < best_distance) {
            best = c;
            best_distance = d;
        }
    }
    // Longer words may contain more mistakes: up to 8 characters allow 2 edits, 9 allow 3, 12
    // allow 4. Beyond that a suggestion would be a guess, and the caller's other wording is used.
    size_t const allowed = std::max<size_t>(2, word.size() / 3);
    return best_distance <= allowed ? best : std::string();
}

std::string DidYouMean(std::string const& word, std::vector<std::string> const& candidates,
    std::string const& otherwise)
{
    std::string const guess = Closest(word, candidates);
    return guess.empty() ? otherwise : "; did you mean '" + guess + "'?";
}

// Walks the raw arguments as the parser would, descending into subcommands, and stops at the first
// unknown option or command. `message` is set only when false is returned; `command` is in both
// cases the deepest command reached, so that later messages can name it.
bool CheckArguments(CLI::App& app, int argc, char** argv, std::string& message, CLI::App*& command)
{
    CLI::App* current = &app;
    command = current;
    bool positional_seen = false;
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        // What follows "--" is plain arguments by convention, so nothing there is checked as an
        // option or command.
        if (arg == "--")
            break;
        if (arg.size() > 1 && arg[0] == '-' && !LooksLikeNumber(arg)) {
            // Cuts "--queue=x" to "--queue"; without '=' the find gives npos and the whole
            // argument is the name.
            std::string const name = arg.substr(0, arg.find('='));
            CLI::Option* option = FindOption(current, name);
            if (option == nullptr) {
                std::string const where = current == &app ? std::string() : " of '" + Path(current) + "'";
                std::string const guess = Closest(name, OptionNames(current));
                // Path is empty at the root, hence the conditional space: the hint reads "see
                // quellorctl --help" there and "see quellorctl check --help" inside `check`.
                message = "unknown option '" + name + "'" + where +
                    (guess.empty() ? "; see quellorctl " + Path(current) + (current == &app ? "" : " ") + "--help"
                                   : "; did you mean '" + guess + "'?");
                return false;
            }
            // An option's value is the next argument unless given with '='.
            if (option->get_items_expected_max() > 0 && name.size() == arg.size())
                ++i;
            continue;
        }
        std::vector<std::string> const subcommands = SubcommandNames(current);
        // While the current command has subcommands, the next plain word must be one of them. Only
        // a command without subcommands gets past this test to take positional arguments, and how
        // many it accepts is left to the parser.
        if (!positional_seen && !subcommands.empty()) {
            auto found = std::find(subcommands.begin(), subcommands.end(), arg);
            if (found != subcommands.end()) {
                current = current->get_subcommand(arg);
                command = current;
                continue;
            }
            std::string const prefix = current == &app ? std::string() : Path(current) + " ";
            std::string const guess = Closest(arg, subcommands);
            std::string list;
            for (auto const& s : subcommands)
                list += (list.empty() ? "" : ", ") + s;
            // The prefix makes the suggestion complete enough to type again. At the root, "chekc"
            // with `check` as the nearest name gives: unknown command 'chekc'; did you mean
            // 'check'?
            message = "unknown command '" + prefix + arg + "'" +
                (guess.empty() ? " (commands: " + list + ")" : "; did you mean '" + prefix + guess + "'?");
            return false;
        }
        positional_seen = true;
    }
    return true;
}

namespace {

// A whole number at least `least`, in words: "must be 0 or more (not -5)".
CLI::Validator AtLeast(long long least, char const* words, char const* name)
{
    // CLI11 takes a returned empty string as acceptance and other text as the error. The text is
    // only examined, not changed, so the option converts what the user typed.
    return CLI::Validator(
        [least, words](std::string& text) {
            char* end = nullptr;
            // `strtoll` sets errno on overflow but does not clear it on success, so a value left
            // from an earlier call would look like a range error.
            errno = 0;
            long long const value = std::strtoll(text.c_str(), &end, 10);
            // Refuses empty text, trailing characters ("5x") and whatever does not fit an int,
            // even where long long could hold it.
            if (end == text.c_str() || *end != '\0' || errno == ERANGE || value > INT_MAX || value < INT_MIN)
                return std::string("must be a whole number (not '" + text + "')");
            if (value < least)
                return std::string(words) + " (not " + text + ")";
            return std::string();
        },
        words, name);
}

} // namespace

CLI::Validator NonNegative() { return AtLeast(0, "must be 0 or more", "NonNegative"); }

CLI::Validator Positive() { return AtLeast(1, "must be 1 or more", "Positive"); }

// The lower bound equals the smallest int, which the range check has already enforced, so a
// refusal uses the "whole number" wording with the text given.
CLI::Validator Whole() { return AtLeast(INT_MIN, "must be a whole number", "Whole"); }

CLI::Validator OneOf(std::vector<std::string> const& names, std::string const& what)
{
    // The lambda holds copies of both parameters, because the validator outlives this call and
    // references could dangle.
    return CLI::Validator(
        [names, what](std::string& text) {
            // The match is exact, case included. A name in the wrong case is refused, but
            // DidYouMean then suggests the right spelling.
            if (std::find(names.begin(), names.end(), text) != names.end())
                return std::string();
            std::string list;
            for (auto const& n : names)
                list += (list.empty() ? "" : ", ") + n;
            return "no " + what + " '" + text + "'" + DidYouMean(text, names, " (" + what + "s: " + list + ")");
        },
        what, "OneOf");
}

namespace {

// "ID", "--queue": how an option or argument is named to the user.
std::string Named(std::string const& name) { return "'" + name + "'"; }

// The text after `prefix` in `message`, or empty when it does not start so.
bool After(std::string const& message, std::string const& prefix, std::string& rest)
{
    if (message.compare(0, prefix.size(), prefix) != 0)
        return false;
    rest = message.substr(prefix.size());
    return true;
}

std::string SeeHelp(CLI::App const* command)
{
    std::string const path = Path(command);
    return "see quellorctl " + (path.empty() ? std::string() : path + " ") + "--help";
}

} // namespace

// Turns a CLI11 error into the tool's own words. Several branches depend on the library's message
// text; where the expected pattern is absent, most fall through to the general sentence at the end
// instead of cutting the message at a wrong place.
std::string Reworded(CLI::ParseError const& error, CLI::App const* command)
{
    // By the error's type: its name is not always the type's (an ExtrasError
    // carries the command's name).
    auto is = [&error](auto const* type) {
        // The null pointer passed in carries only a type; it is never dereferenced. The cast asks
        // whether the error is of that type or derived from it.
        return dynamic_cast<std::remove_pointer_t<decltype(type)> const*>(&error) != nullptr;
    };
    std::string const message = error.what();
    std::string const path = Path(command);
    std::string const of = path.empty() ? std::string() : " of '" + path + "'";
    std::string rest;
    if (is(static_cast<CLI::RequiredError const*>(nullptr))) {
        if (message.compare(0, 12, "A subcommand") == 0) {
            std::string list;
            // The const_cast is there because SubcommandNames takes a non-const pointer; the names
            // are only read.
            for (auto const& sub : SubcommandNames(const_cast<CLI::App*>(command)))
                list += (list.empty() ? "" : ", ") + sub;
            return "'" + path + "' needs a command: " + list + " (" + SeeHelp(command) + ")";
        }
        // The number 12 is the length of " is required". The size test comes first so that the
        // subtraction cannot wrap around.
        if (message.size() > 12 && message.compare(message.size() - 12, 12, " is required") == 0)
            return Named(message.substr(0, message.size() - 12)) + of + " is missing (" + SeeHelp(command) + ")";
    } else if (is(static_cast<CLI::ExcludesError const*>(nullptr))) {
        // The text around " excludes " names the two options; 10 is the length of that separator,
        // as it is of " requires " below.
        size_t const at = message.find(" excludes ");
        if (at != std::string::npos)
            return Named(message.substr(0, at)) + " excludes " + Named(message.substr(at + 10)) +
                ": give only one of them";
    } else if (is(static_cast<CLI::RequiresError const*>(nullptr))) {
        size_t const at = message.find(" requires ");
        if (at != std::string::npos)
            return Named(message.substr(0, at)) + " needs " + Named(message.substr(at + 10)) + " as well";
    } else if (is(static_cast<CLI::ExtrasError const*>(nullptr))) {
        size_t const colon = message.find(": ");
        std::string const extra = colon == std::string::npos ? message : message.substr(colon + 2);
        return "too many arguments for '" + path + "': '" + extra + "' (" + SeeHelp(command) + ")";
    } else if (is(static_cast<CLI::ArgumentMismatch const*>(nullptr))) {
        size_t const colon = message.find(':');
        std::string const option = colon == std::string::npos ? std::string() : message.substr(0, colon);
        return (option.empty() ? std::string("an option") : Named(option)) + of + " needs a value";
    } else if (is(static_cast<CLI::ConversionError const*>(nullptr))) {
        if (After(message, "Could not convert: ", rest)) {
            // For "Could not convert: --count = abc", `rest` is "--count = abc" and the separator
            // is at 7, so the name is "--count" and the value, from 10 on, is "abc".
            size_t const eq = rest.find(" = ");
            if (eq != std::string::npos)
                return Named(rest.substr(0, eq)) + " must be a number (not '" + rest.substr(eq + 3) + "')";
        }
        return "a value for '" + path + "' has the wrong form (" + SeeHelp(command) + ")";
    } else if (is(static_cast<CLI::ValidationError const*>(nullptr))) {
        // "NAME: <the tool's own validator's words>"
        return message;
    }
    return "the command line for '" + path + "' cannot be read (" + SeeHelp(command) + ")";
}

// Prints the completions of the last word, one per line; an empty last word asks for everything
// possible at that point. Unlike CheckArguments it reports no errors, since a half-typed line is
// normal here.
void Complete(CLI::App& app, std::vector<std::string> const& words)
{
    // The words before the one being completed choose the command, as
    // CheckArguments walks them.
    CLI::App* current = &app;
    CLI::Option* wants_value = nullptr;
    bool positional = false;
    // Written as i + 1 < size because size - 1 would wrap around for an empty list.
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        std::string const& word = words[i];
        // This word is the value of the option before it, so it is passed over even if it looks
        // like a command or an option.
        if (wants_value != nullptr) {
            wants_value = nullptr;
            continue;
        }
        if (word.size() > 1 && word[0] == '-' && !LooksLikeNumber(word)) {
            CLI::Option* option = FindOption(current, word);
            if (option != nullptr && option->get_items_expected_max() > 0 && word.find('=') == std::string::npos)
                wants_value = option;
            continue;
        }
        std::vector<std::string> const subs = SubcommandNames(current);
        if (!positional && std::find(subs.begin(), subs.end(), word) != subs.end())
            current = current->get_subcommand(word);
        else
            positional = true; // an argument, or a word the tool does not know
    }
    std::string const partial = words.empty() ? std::string() : words.back();
    std::vector<std::string> candidates;
    if (wants_value != nullptr) {
        // If an option still awaits its value, only that value may be completed. Queue names are
        // the only values offered; for other options the list stays empty and nothing is printed.
        if (wants_value->get_name() == "--queue")
            for (auto const& q : QueueNames())
                candidates.push_back(q.name);
    } else if (!partial.empty() && partial[0] == '-') {
        candidates = OptionNames(current);
        candidates.push_back("--local");
        if (current == &app)
            candidates.push_back("--version");
    } else if (!positional) {
        // Once a positional argument has been seen, no commands are offered any more.
        candidates = SubcommandNames(current);
    }
    for (auto const& c : candidates)
        if (c.compare(0, partial.size(), partial) == 0)
            std::cout << c << '\n';
}

std::string ShortHelp(CLI::App& app)
{
    std::string out = "usage: quellorctl COMMAND [OPTIONS]  (quellorctl --help for more, quellorctl COMMAND --help "
                      "for one command)\ncommands:\n";
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
        std::string const name = sub->get_name();
        // Pads names to a column of 13, so "check" gets 8 spaces. A name of 13 or more characters
        // still gets one space, and the size test keeps the subtraction from wrapping.
        out += "  " + name + std::string(name.size() < 13 ? 13 - name.size() : 1, ' ') + sub->get_description() + "\n";
    }
    return out;
}

// Returns true only for an answer starting with y or Y after blanks; an empty line or end of input
// means no. `asked` lets the caller tell a refusal from a run without a terminal, where no
// question is put.
bool Confirm(std::string const& question, bool& asked)
{
    asked = isatty(STDIN_FILENO) != 0;
    if (!asked)
        return false;
    // The question goes to standard error so that it does not mix with output that is piped or
    // saved.
    std::cerr << question << " [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer))
        return false;
    size_t const first = answer.find_first_not_of(" \t");
    return first != std::string::npos && (answer[first] == 'y' || answer[first] == 'Y');
}

bool IsUpdateTimeText(std::string const& text)
{
    // YYYY-MM-DD HH:MM:SS, then optionally '.' and one to six digits.
    static char const kShape[] = "dddd-dd-dd dd:dd:dd";
    // Drops the terminating null, leaving the 19 characters of the shape. The length test that
    // follows makes indexing up to there valid.
    size_t const base = sizeof kShape - 1;
    if (text.size() < base)
        return false;
    for (size_t i = 0; i < base; ++i) {
        bool const digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i])
            return false;
    }
    if (text.size() > base) {
        // Counts the characters after the point: a text of 26 has 6, the most allowed, and one of
        // 20 has 0, so a bare trailing point is refused.
        size_t const fraction = text.size() - base - 1;
        if (text[base] != '.' || fraction < 1 || fraction > 6)
            return false;
        for (size_t i = base + 1; i < text.size(); ++i)
            if (!std::isdigit(static_cast<unsigned char>(text[i])))
                return false;
    }
    // The shape check must come first: it guarantees digits at these fixed positions, so `atoi`
    // cannot meet a sign or stray text and no test for negative values is needed.
    auto number = [&](size_t at, size_t length) { return std::atoi(text.substr(at, length).c_str()); };
    int const month = number(5, 2), day = number(8, 2), hour = number(11, 2), minute = number(14, 2),
              second = number(17, 2);
    // The ranges are checked field by field: the day may be 1 to 31 whatever the month, and the
    // year is not limited.
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && second <= 59;
}

} // namespace qctl
