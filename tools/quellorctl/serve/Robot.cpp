// quellorctl serve: the robot drawn as SVG, with the discs where the library
// says they lie. Drawn by the server, so it shows with JavaScript off too.
#include <map>
#include <vector>

#include "quellor_dal.h"
#include "serve/Web.h"

namespace qctl {
namespace web {

namespace {

// Draws the robot as one SVG from three JSON values: the discs inside, the jobs waiting for
// take-out and the device status. RobotSvg first groups the discs by unit through UnitOfPlace,
// then walks the fixed table kUnits and draws a box for each entry, with its state if one is known
// and its discs or, for the take-out box, a list of jobs. The ids in kUnits tie this together:
// they are the keys of the grouping and part of the element ids. Positions and sizes are in units
// of the 800 by 370 viewBox.
struct Unit {
    char const* id;
    char const* label;
    int x, y, w, h;
    char const* status; // the device_status column of the unit, or null
};

// Where each place of DAL_DISK_POS1 is drawn. The drives are places 3 and 4
// and the reject bin place 5, as the publishing programs use them.
Unit const kUnits[] = {
    {"stacker1", "Stacker 1", 10, 10, 190, 80, "status_of_stk1"},
    {"stacker2", "Stacker 2", 10, 100, 190, 80, "status_of_stk2"},
    {"stacker3", "Stacker 3", 10, 190, 190, 80, "status_of_stk3"},
    {"stacker4", "Stacker 4", 10, 280, 190, 80, "status_of_stk4"},
    {"drive1", "Drive 1", 220, 10, 170, 80, "status_of_drv1"},
    {"drive2", "Drive 2", 220, 100, 170, 80, "status_of_drv2"},
    {"printer", "Printer", 410, 10, 170, 80, "status_of_prn"},
    {"tray", "Printer tray", 410, 100, 170, 80, nullptr},
    {"reject", "Reject bin", 220, 190, 170, 80, nullptr},
    {"arriving", "Not placed yet", 410, 190, 170, 80, nullptr},
    {"takeout", "Take-out", 600, 10, 190, 350, nullptr},
};

// The names returned must be ids from kUnits: discs under another name would count in the title
// but be drawn nowhere. A place without a case goes to the arriving box, so a disc with an unknown
// place still shows.
char const* UnitOfPlace(long long place)
{
    switch (place) {
        case DAL_DISK_POS1_STACKER1: return "stacker1";
        case DAL_DISK_POS1_STACKER2: return "stacker2";
        case DAL_DISK_POS1_PLACE3: return "drive1";
        case DAL_DISK_POS1_PLACE4: return "drive2";
        case DAL_DISK_POS1_PLACE5: return "reject";
        case DAL_DISK_POS1_PRINTER_TRAY: return "tray";
        default: return "arriving";
    }
}

std::string N(long long value) { return std::to_string(value); }

long long Int(json const& value) { return value.is_number() ? value.get<long long>() : 0; }

} // namespace

std::string RobotSvg(json const& discs, json const& takeout_jobs, json const& status)
{
    // Groups the discs once, so that each unit below finds its own without searching the whole
    // list.
    std::map<std::string, std::vector<json>> inside;
    for (auto const& d : discs)
        inside[UnitOfPlace(Int(d["pos_1"]))].push_back(d);

    std::string out = "<svg class=\"robot\" id=\"robot\" viewBox=\"0 0 800 370\" role=\"img\" "
                      "aria-labelledby=\"robot-title\" xmlns=\"http://www.w3.org/2000/svg\">\n"
                      "<title id=\"robot-title\">The robot: " +
        N(static_cast<long long>(discs.size())) + " discs inside</title>\n";
    for (auto const& u : kUnits) {
        std::string const id = u.id;
        long long value = 0;
        bool has_value = false;
        // The tests go from left to right: some units have no status column, status is null when
        // the robot has reported nothing, and a const object must not be indexed with a missing
        // key. If one fails, the box has no state text and is not marked busy.
        if (u.status && status.is_object() && status["values"].contains(u.status)) {
            value = Int(status["values"][u.status]);
            has_value = true;
        }
        // For a unit without discs, operator[] inserts an empty vector, so the reference is valid
        // in any case.
        std::vector<json> const& here = inside[id];
        out += "<g class=\"unit" + std::string(has_value && value != 0 ? " busy" : "") + "\" id=\"unit-" + id +
            "\" data-discs=\"" + N(static_cast<long long>(here.size())) + "\">\n";
        out += "<rect x=\"" + N(u.x) + "\" y=\"" + N(u.y) + "\" width=\"" + N(u.w) + "\" height=\"" + N(u.h) +
            "\" rx=\"8\"/>\n";
        out += "<text class=\"label\" x=\"" + N(u.x + 10) + "\" y=\"" + N(u.y + 22) + "\">" + u.label + "</text>\n";
        if (has_value)
            out += "<text class=\"value\" x=\"" + N(u.x + u.w - 10) + "\" y=\"" + N(u.y + 22) +
                "\" text-anchor=\"end\">state " + N(value) + "</text>\n";
        if (id == "takeout") {
            int row = 0;
            for (auto const& job : takeout_jobs) {
                // Twelve lines fit the box: with y at 10 the first stands at 60 and the twelfth at
                // 324. The line for the rest goes to 348, still above the lower edge at 360. With
                // 15 jobs it says and 3 more.
                if (row == 12)
                    break;
                long long const out_count = Int(job["success_count"]);
                out += "<a href=\"/jobs/" + N(Int(job["publish_job_id"])) + "\"><text class=\"job\" x=\"" +
                    N(u.x + 10) + "\" y=\"" + N(u.y + 50 + 24 * row) + "\">job " + N(Int(job["publish_job_id"])) +
                    ": " + N(out_count) + " disc" + (out_count == 1 ? "" : "s") + "</text></a>\n";
                ++row;
            }
            if (takeout_jobs.empty())
                out += "<text class=\"none\" x=\"" + N(u.x + 10) + "\" y=\"" + N(u.y + 50) +
                    "\">nothing to take out</text>\n";
            else if (takeout_jobs.size() > 12)
                out += "<text class=\"none\" x=\"" + N(u.x + 10) + "\" y=\"" + N(u.y + 50 + 24 * 12) + "\">and " +
                    N(static_cast<long long>(takeout_jobs.size()) - 12) + " more</text>\n";
        } else {
            // Up to six discs in a row, then how many more.
            size_t const shown = here.size() > 6 ? 5 : here.size();
            for (size_t i = 0; i < shown; ++i) {
                json const& d = here[i];
                // Centres lie 28 apart, starting 22 from the left edge. With a radius of 12 that
                // leaves a gap of 4 between neighbours.
                int const cx = u.x + 22 + static_cast<int>(i) * 28;
                int const cy = u.y + u.h - 24;
                std::string const job = N(Int(d["publish_job_id"]));
                std::string const seq = N(Int(d["seq_no"]));
                out += "<a href=\"/jobs/" + job + "\"><g class=\"disc\" data-job=\"" + job + "\" data-seq=\"" + seq +
                    "\"><title>job " + job + ", disc " + seq + ", slot " + N(Int(d["pos_2"])) + ": " +
                    Html(d["status_name"]) + "</title><circle cx=\"" + N(cx) + "\" cy=\"" + N(cy) +
                    "\" r=\"12\"/><circle class=\"hole\" cx=\"" + N(cx) + "\" cy=\"" + N(cy) + "\" r=\"3\"/></g></a>\n";
            }
            // True only when more than six discs lie here. The count takes the sixth position,
            // shifted 8 to the left because text starts at its x while a circle is centred on it.
            if (here.size() > shown)
                out += "<text class=\"more\" x=\"" + N(u.x + 22 + 5 * 28 - 8) + "\" y=\"" + N(u.y + u.h - 19) + "\">+" +
                    N(static_cast<long long>(here.size() - shown)) + "</text>\n";
            // Units with a status column are left without this word, even when no state has been
            // reported for them.
            if (here.empty() && u.status == nullptr)
                out += "<text class=\"none\" x=\"" + N(u.x + 10) + "\" y=\"" + N(u.y + u.h - 18) + "\">empty</text>\n";
        }
        out += "</g>\n";
    }
    return out + "</svg>\n";
}

} // namespace web
} // namespace qctl
