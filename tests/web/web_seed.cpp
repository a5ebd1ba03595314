// Seeds what the browser tests of `quellorctl serve` look for, through the
// library (and, for users, which the library only reads, a statement of its
// session): discs in the robot, and the hostile texts as job names, file
// paths, log texts and user names. Prints what it made as JSON.
//
//   web_seed discs     three discs of the first queued job: stacker 1, drive 1, printer tray
//   web_seed hostile   one job, log entry and user per hostile text
//   web_seed log N     N numbered log entries (event 901), enough for pages
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <libpq-fe.h>

#include "HostileTexts.h"
#include "quellor_dal.h"

namespace {

int Fail(char const* what, int result)
{
    std::fprintf(stderr, "web_seed: %s failed (%s)\n", what, DALResultName(result));
    return 1;
}

// JSON string of a text (the seeded texts are valid UTF-8).
std::string Quoted(std::string const& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\')
            out += '\\', out += static_cast<char>(c);
        else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

int Discs()
{
    CIdList queued;
    int result = DB_Job::GetList(queued, DAL_JOB_CON_QUEUED);
    if (result != DAL_OK)
        return Fail("listing the publish queue", result);
    int const job = queued.Get(0);
    struct {
        DAL_DISK_POS1 place;
        int slot;
    } const places[] = {{DAL_DISK_POS1_STACKER1, 1}, {DAL_DISK_POS1_PLACE3, 0}, {DAL_DISK_POS1_PRINTER_TRAY, 0}};
    for (auto const& p : places) {
        ST_DISK_INFO disc{};
        result = DB_Disk::Create(job, disc);
        if (result != DAL_OK)
            return Fail("recording a disc", result);
        disc.pos_1 = p.place;
        disc.pos_2 = p.slot;
        disc.disk_status = DAL_DISK_STATUS_STATE1;
        result = DB_Disk::Set(disc);
        if (result != DAL_OK)
            return Fail("placing a disc", result);
    }
    std::printf("{\"job\": %d}\n", job);
    return 0;
}

int Hostile()
{
    CDALSession session;
    int result = DALOpenSession(0, session);
    if (result != DAL_OK)
        return Fail("opening a session", result);
    std::string out = "[";
    for (auto const& t : qdal_test::HostileTexts()) {
        // What the UTF-8 database can hold, of a length a page lists.
        if (!t.valid || std::strcmp(t.encoding, "UTF8") != 0 || t.bytes.size() > 2000 || t.bytes.empty())
            continue;
        int job = 0;
        result = DB_Job::Create(1, job);
        if (result != DAL_OK)
            return Fail("creating a job", result);
        std::string name = t.bytes, path = t.bytes, job_id = std::string("HOSTILE-") + t.name;
        std::string size = "1 MB", publication = "1";
        ST_SET_JOB_INFO info{};
        info.job_name = &name[0];
        info.job_id = &job_id[0];
        info.title = &name[0];
        info.write_data_size = &size[0];
        info.file_list_file_path = &path[0];
        info.publication_id = &publication[0];
        info.publisher_name = &name[0];
        info.publish_count = 1;
        result = DB_Job::SetInfo(job, info);
        if (result != DAL_OK)
            return Fail("registering a job", result);
        CQlrListFile images, labels;
        images.Add(path.c_str(), 1);
        labels.Add(path.c_str(), 1);
        result = DB_Job::Commit(job, images, labels, 1, &path[0]);
        if (result != DAL_OK)
            return Fail("committing a job", result);
        result = DB_Log::Write(static_cast<DAL_LOG_TYPE>(1), 900, 0, job, 0, &name[0]);
        if (result != DAL_OK)
            return Fail("writing a log entry", result);
        std::string const login = std::string("hostile-") + t.name;
        char* text = PQescapeLiteral(session.Connection(), t.bytes.data(), t.bytes.size());
        char* login_text = PQescapeLiteral(session.Connection(), login.data(), login.size());
        if (text == nullptr || login_text == nullptr)
            return Fail("escaping a user name", DAL_ERR_SQL);
        std::string const statement = std::string("INSERT INTO users (login_name, ad_login_name, user_name) VALUES (") +
            login_text + ", " + text + ", " + text + ");";
        PQfreemem(text);
        PQfreemem(login_text);
        if (!session.Exec(statement.c_str()))
            return Fail("adding a user", DAL_ERR_SQL);
        out += std::string(out.size() > 1 ? ", " : "") + "{\"name\": " + Quoted(t.name) +
            ", \"job\": " + std::to_string(job) + ", \"login\": " + Quoted(login) + ", \"text\": " + Quoted(t.bytes) +
            "}";
    }
    std::printf("%s]\n", out.c_str());
    return 0;
}

int LogRows(int count)
{
    for (int i = 1; i <= count; ++i) {
        std::string text = "paging entry " + std::to_string(i);
        int const result = DB_Log::Write(static_cast<DAL_LOG_TYPE>(1), 901, i, 0, 0, text.c_str());
        if (result != DAL_OK)
            return Fail("writing a log entry", result);
    }
    std::printf("{\"written\": %d}\n", count);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "discs") == 0)
        return Discs();
    if (argc == 2 && std::strcmp(argv[1], "hostile") == 0)
        return Hostile();
    if (argc == 3 && std::strcmp(argv[1], "log") == 0 && std::atoi(argv[2]) > 0)
        return LogRows(std::atoi(argv[2]));
    std::fprintf(stderr, "usage: web_seed discs|hostile|log N\n");
    return 2;
}
