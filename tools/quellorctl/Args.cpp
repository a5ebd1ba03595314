// quellorctl: checks of the command line that name what was given wrong and
// suggest what was probably meant, and the validators of the options.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <vector>

#include "Tool.h"

namespace qctl {

namespace {

// Edits (insert, delete, replace, swap of two neighbours) between a and b.
size_t Distance(std::string const& a, std::string const& b)
{
    size_t const n = a.size(), m = b.size();
    std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
    for (size_t i = 0; i <= n; ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= m; ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

// The candidate closest to `word`, when it is close enough to be a slip of
// the keyboard (or `word` is the start of it); else empty.
std::string Closest(std::string const& word, std::vector<std::string> const& candidates)
{
    std::string best;
    size_t best_distance = SIZE_MAX;
    for (auto const& c : candidates) {
        size_t d = Distance(word, c);
        if (word.size() >= 2 && c.compare(0, word.size(), word) == 0)
            d = std::min<size_t>(d, 1);
        if (d < best_distance) {
            best = c;
            best_distance = d;
        }
    }
    size_t const allowed = std::max<size_t>(2, word.size() / 3);
    return best_distance <= allowed ? best : std::string();
}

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

std::vector<std::string> OptionNames(CLI::App* app)
{
    std::vector<std::string> names;
    for (CLI::Option* o : app->get_options())
        for (auto const& l : o->get_lnames())
            names.push_back("--" + l);
    return names;
}

bool LooksLikeNumber(std::string const& arg)
{
    return arg.size() > 1 && arg[0] == '-' && (std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.');
}

} // namespace

bool CheckArguments(CLI::App& app, int argc, char** argv, std::string& message)
{
    CLI::App* current = &app;
    bool positional_seen = false;
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        if (arg == "--")
            break;
        if (arg.size() > 1 && arg[0] == '-' && !LooksLikeNumber(arg)) {
            std::string const name = arg.substr(0, arg.find('='));
            CLI::Option* option = FindOption(current, name);
            if (option == nullptr) {
                std::string const where = current == &app ? std::string() : " of '" + Path(current) + "'";
                std::string const guess = Closest(name, OptionNames(current));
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
        if (!positional_seen && !subcommands.empty()) {
            auto found = std::find(subcommands.begin(), subcommands.end(), arg);
            if (found != subcommands.end()) {
                current = current->get_subcommand(arg);
                continue;
            }
            std::string const prefix = current == &app ? std::string() : Path(current) + " ";
            std::string const guess = Closest(arg, subcommands);
            std::string list;
            for (auto const& s : subcommands)
                list += (list.empty() ? "" : ", ") + s;
            message = "unknown command '" + prefix + arg + "'" +
                (guess.empty() ? " (commands: " + list + ")" : "; did you mean '" + prefix + guess + "'?");
            return false;
        }
        positional_seen = true;
    }
    return true;
}

CLI::Validator NonNegative()
{
    return CLI::Validator(
        [](std::string& text) {
            char* end = nullptr;
            long long value = std::strtoll(text.c_str(), &end, 10);
            if (end != text.c_str() && *end == '\0' && value < 0)
                return std::string("must be 0 or more (not " + text + ")");
            return std::string();
        },
        "0 or more", "NonNegative");
}

bool IsUpdateTimeText(std::string const& text)
{
    // YYYY-MM-DD HH:MM:SS, then optionally '.' and one to six digits.
    static char const kShape[] = "dddd-dd-dd dd:dd:dd";
    size_t const base = sizeof kShape - 1;
    if (text.size() < base)
        return false;
    for (size_t i = 0; i < base; ++i) {
        bool const digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i])
            return false;
    }
    if (text.size() > base) {
        size_t const fraction = text.size() - base - 1;
        if (text[base] != '.' || fraction < 1 || fraction > 6)
            return false;
        for (size_t i = base + 1; i < text.size(); ++i)
            if (!std::isdigit(static_cast<unsigned char>(text[i])))
                return false;
    }
    auto number = [&](size_t at, size_t length) { return std::atoi(text.substr(at, length).c_str()); };
    int const month = number(5, 2), day = number(8, 2), hour = number(11, 2), minute = number(14, 2),
              second = number(17, 2);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && second <= 59;
}

} // namespace qctl
