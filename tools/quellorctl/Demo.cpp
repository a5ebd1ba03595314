// quellorctl demo: a day of the publishing server, played through the
// library. Every read and write goes through the library's operations; the
// only SQL is the demo users file, loaded once when its users are missing.
//
// The library gives most numbers no meaning; the demo uses these:
//   device status 1 ready, 2 publishing; drive and printer 0 idle, 1 busy;
//   inks in percent; disc states 1 writing, 2 written, 3 printed, 4 failed;
//   places 3 and 4 the drives, place 5 the reject bin; log types 1 info, 2 warning;
//   log events 100 login, 200 job received, 201 job queued, 300 publishing,
//   301 disc published, 302 disc failed, 303 job published, 400 take-out.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "Tool.h"
#include "quellor_dal.h"

namespace qctl {

namespace {

int const kDevice = 1; // the device_status, hindrance_factor and maintenance row
char const kPanelSection[] = "OPERATOR_PANEL";
int const kModeIdle = 1;

// The two drives: where a disc lies in one, its status, its counters.
struct Drive {
    int number;
    DAL_DISK_POS1 place;
    DAL_DEV_STATUS_CON status;
    DAL_MAINTENANCE_CON tray, writes, dvd_time;
    // The field pointers pair with the selectors above: Bump reads a counter through the field and
    // stores it through the selector. Both must name the same counter, or one drive's value would
    // be written over another's.
    int ST_MAINTENANCE_VALUES::*tray_field, ST_MAINTENANCE_VALUES::*writes_field, ST_MAINTENANCE_VALUES::*time_field;
};
// PublishDisc indexes this table with (seq_no + 1) % 2, so the entry for drive 1 must stay at
// index 0 and the one for drive 2 at index 1.
Drive const kDrives[2] = {{1, DAL_DISK_POS1_PLACE3, DAL_DEV_STATUS_CON_DRV1, DAL_MAINTENANCE_CON_COUNT_OF_TRAY_DRV1,
                              DAL_MAINTENANCE_CON_COUNT_OF_WRITING_DRV1, DAL_MAINTENANCE_CON_TIME_OF_WRITING_DVD_DRV1,
                              &ST_MAINTENANCE_VALUES::count_of_tray_drv1, &ST_MAINTENANCE_VALUES::count_of_writing_drv1,
                              &ST_MAINTENANCE_VALUES::time_of_writing_dvd_drv1},
    {2, DAL_DISK_POS1_PLACE4, DAL_DEV_STATUS_CON_DRV2, DAL_MAINTENANCE_CON_COUNT_OF_TRAY_DRV2,
        DAL_MAINTENANCE_CON_COUNT_OF_WRITING_DRV2, DAL_MAINTENANCE_CON_TIME_OF_WRITING_DVD_DRV2,
        &ST_MAINTENANCE_VALUES::count_of_tray_drv2, &ST_MAINTENANCE_VALUES::count_of_writing_drv2,
        &ST_MAINTENANCE_VALUES::time_of_writing_dvd_drv2}};

// Only exactly 1 takes the singular word: 1 gives "1 disc", 0 gives "0 discs".
std::string Count(int n, char const* one, char const* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }
// PublishDisc moves failed discs here and TakeOut deletes the records it finds here, so both must
// use the same place.
DAL_DISK_POS1 const kRejectBin = DAL_DISK_POS1_PLACE5;

// The six inks in the order of their status selectors.
std::uint32_t ST_INK_STATUS::*const kInks[6] = {&ST_INK_STATUS::status_of_ink_bk, &ST_INK_STATUS::status_of_ink_c,
    &ST_INK_STATUS::status_of_ink_lc, &ST_INK_STATUS::status_of_ink_m, &ST_INK_STATUS::status_of_ink_lm,
    &ST_INK_STATUS::status_of_ink_y};
// Runs parallel to kInks: PublishDisc reads level i through kInks[i] and stores it through
// kInkSelectors[i]. Reordering one array alone would store one ink's level under another.
DAL_DEV_STATUS_CON const kInkSelectors[6] = {DAL_DEV_STATUS_CON_INK_BK, DAL_DEV_STATUS_CON_INK_C,
    DAL_DEV_STATUS_CON_INK_LC, DAL_DEV_STATUS_CON_INK_M, DAL_DEV_STATUS_CON_INK_LM, DAL_DEV_STATUS_CON_INK_Y};

// Ends the demo with an exit status; the message has been printed.
struct Stop {
    int status;
};

// Any result but DAL_OK ends the demo, DAL_NO_DATA included. Callers for which an empty answer is
// normal must therefore test for DAL_NO_DATA before they come here. The exit status is whatever
// Report returns for the result.
void Check(int result, Db db, std::string const& doing, std::string const& missing = std::string())
{
    if (result != DAL_OK)
        throw Stop{Report(result, db, doing, missing)};
}

// One object plays one run. Its methods print their progress through Say and give up by throwing
// Stop, so they return nothing to signal failure, and a stopped run leaves in the database
// whatever was stored up to then.
class Day {
public:
    void Say(std::string const& line)
    {
        // The counter is raised before it is printed, so the first step is 1. Flushing after each
        // line lets a step appear when it happens, even when the output goes to a pipe and the
        // demo then waits.
        std::printf("%3d. %s\n", ++step_, line.c_str());
        std::fflush(stdout);
    }

    void Run();

private:
    // The size is given twice, as a number for the library's byte fields and as text for display,
    // and nothing here derives one from the other: 4200000000 goes with "4.2 GB". That number is
    // too large for a signed 32-bit integer, hence long long.
    struct JobOrder {
        std::string name;
        std::string title;
        int copies;
        long long bytes;
        std::string size_text;
    };

    void StartOfDay();
    int LogIn(char const* name, char const* password, std::string& words);
    int SubmitJob(int publisher_id, std::string const& publisher, JobOrder const& order, bool commit);
    void Publish(int job_id, bool earlier);
    void PublishDisc(int job_id, int publisher_id, int& successes, int wanted);
    void TakeOut(int job_id, int publisher_id);
    void PrintTables();

    void Device(DAL_DEV_STATUS_CON selector, unsigned long value)
    {
        // The selector also serves as the index into szStatusColName, so a failure message names
        // the column that could not be set.
        Check(DB_Status::SetStatus(kDevice, selector, value), Db::Main,
            std::string("setting ") + szStatusColName[selector]);
    }
    // Raises a counter: the library stores values, so the caller adds.
    void Bump(DAL_MAINTENANCE_CON counter, int ST_MAINTENANCE_VALUES::*field, int by)
    {
        // The caller names the counter twice: field picks it out of the values just read, counter
        // tells Set where to store the sum. With 41 stored and by = 1, Set receives 42.
        ST_MAINTENANCE_VALUES v{};
        Check(DB_Maintenance::Get(kDevice, v), Db::Main, "reading the maintenance counters");
        Check(DB_Maintenance::Set(kDevice, counter, v.*field + by), Db::Main, "raising a maintenance counter");
    }
    // The text is taken by value so that &text[0] can hand Write a modifiable, null-terminated
    // buffer without touching the caller's string; this also holds for an empty text.
    void Log(int type, int event, int detail, int job, int disc, std::string text)
    {
        Check(DB_Log::Write(static_cast<DAL_LOG_TYPE>(type), event, detail, job, disc, &text[0]), Db::Main,
            "writing to the event log");
    }
    std::string LogName(int job_id)
    {
        std::string name;
        Check(DB_Job::GetJobNameForLog(job_id, name), Db::Main, "naming job " + std::to_string(job_id));
        return name;
    }
    // The whole record goes back to the library, so disc must be one that the library filled, as
    // DB_Disk::Create does in PublishDisc. The caller's copy is changed too and carries the new
    // place into the next move. Slot 0 is passed for places other than a stacker.
    void Move(ST_DISK_INFO& disc, int state, DAL_DISK_POS1 place, int slot)
    {
        disc.disk_status = static_cast<DAL_DISK_STATUS>(state);
        disc.pos_1 = place;
        disc.pos_2 = slot;
        Check(DB_Disk::Set(disc), Db::Main, "moving a disc");
    }
    // Screens are read from the panel database, not the main one. A caller that wants to follow a
    // button passes an event list to be filled; with a null pointer the events land in a local
    // list and are dropped on return.
    std::string ScreenText(int screen_id, int mode, CLcdEvent* events)
    {
        CLcdScreen screen;
        CLcdEvent local;
        Check(DB_LCD::GetScreenInfo(screen_id, 0, mode, screen, events ? *events : local), Db::Panel,
            "loading panel screen " + std::to_string(screen_id));
        return "\"" + Text(screen.GetLine1()) + " / " + Text(screen.GetLine2()) + "\"";
    }

    int step_ = 0;
    int operator_id_ = 0;
};

// Brings users, panel and device into a known state before anyone logs in. It may be repeated on a
// database that earlier runs have used: users are loaded only when absent, while LEDs and device
// states are overwritten each time.
void Day::StartOfDay()
{
    char name[] = "operator";
    int user_id = 0;
    int result = DB_User::GetUserIdFromLoginName(name, user_id);
    // The lookup of operator stands for both demo users: the file is loaded only when operator is
    // absent, and mia is not looked for here. A missing user is the one expected failure; other
    // errors go to Check in the else branch.
    if (result == DAL_NO_DATA) {
        std::string const file = FindDemoUsersFile();
        if (file.empty()) {
            Error("cannot find demo-users.sql, which holds the demo's users");
            throw Stop{kExitUsage};
        }
        int status = LoadSqlFile(Db::Main, file);
        if (status != kExitOk)
            throw Stop{status};
        Say("the demo users operator and mia are added (from " + file + ")");
    } else {
        Check(result, Db::Main, "looking for the demo user operator");
    }

    // The null pointer stands where Publish passes a string for the read time. The mode is only
    // read here and not written back, so no time is needed.
    int mode = 0;
    Check(DB_Setting::Get("PUBLISH_MODE", "MODE", mode, nullptr), Db::Main, "reading the publish mode",
        "the setting PUBLISH_MODE/MODE is missing");
    // The mode changes only the wording of this step; SubmitJob makes the same calls whatever its
    // value.
    Say("the server starts: publish mode " + std::to_string(mode) +
        (mode == 8 ? ", new jobs start in status 1" : ", new jobs wait for their files, then queue"));

    CQlrListSetting leds;
    leds.Add(kPanelSection, "LED_POWER", "1", nullptr);
    leds.Add(kPanelSection, "LED_BUSY", "0", nullptr);
    leds.Add(kPanelSection, "LED_ERROR", "0", nullptr);
    Check(DB_Setting::SetList(leds), Db::Main, "setting the panel LEDs");
    ST_PANEL_SECTION_VALUES panel{};
    Check(DB_Setting::GetPanelSectionValues(kPanelSection, &panel), Db::Main, "reading the panel settings");
    // The power state and the screen number come from the settings just read back, whereas "busy
    // off, error off" is fixed text that must agree with the values put into the batch above.
    Say("panel LEDs set in one batch: power " + std::string(panel.led_power ? "on" : "off") + ", busy off, error off");
    Say("the panel shows screen " + std::to_string(panel.lcd_screen_id) + " " +
        ScreenText(panel.lcd_screen_id, kModeIdle, nullptr));

    // A run that stopped halfway can have left a drive busy, the device publishing or a hindrance
    // factor set, so all of these are put back before the new day begins.
    Device(DAL_DEV_STATUS_CON_DEVICE, 1);
    Device(DAL_DEV_STATUS_CON_DRV1, 0);
    Device(DAL_DEV_STATUS_CON_DRV2, 0);
    Device(DAL_DEV_STATUS_CON_PRN, 0UL);
    Check(DB_Status::ResetHindFactor(kDevice), Db::Main, "clearing the hindrance factors");
    ST_INK_STATUS ink{};
    Check(DB_Status::GetInkStatus(kDevice, &ink), Db::Main, "reading the ink levels");
    // One ink below 20 is enough to set all six back to 100: a level of 19 triggers it, 20 does
    // not. The lowest level is thus at least 20 when publishing starts.
    bool low = false;
    for (auto ink_field : kInks)
        low = low || ink.*ink_field < 20;
    if (low) {
        for (auto selector : kInkSelectors)
            Device(selector, 100);
        Say("the robot is ready; fresh ink cartridges are fitted (all six at 100%)");
    } else {
        Say("the robot is ready; ink black " + std::to_string(ink.status_of_ink_bk) + "%, yellow " +
            std::to_string(ink.status_of_ink_y) + "%");
    }
}

// Returns the user id and puts a phrase for the step text into words. Two things are checked in
// turn: whether the call worked at all, and whether the library let the user in.
int Day::LogIn(char const* name, char const* password, std::string& words)
{
    int user_id = 0;
    // Starting from a denial means that an outcome left unset would count as a refusal, not as a
    // login.
    DAL_LOGIN_RESULT outcome = DAL_LOGIN_RESULT_DENIED1;
    Check(DB_User::Login(DAL_LOGIN_TYPE_LOGIN_NAME, name, password, 0, user_id, outcome), Db::Main,
        std::string("logging in ") + name);
    if (outcome != DAL_LOGIN_RESULT_OK && outcome != DAL_LOGIN_RESULT_OK_OTHER) {
        Error(std::string("the demo user ") + name + " cannot log in: " + LoginResultName(outcome) +
            " (quellorctl init --force --demo-users starts afresh)");
        throw Stop{kExitNotFound};
    }
    words = outcome == DAL_LOGIN_RESULT_OK ? "accepted" : "accepted with a notice";
    // A login belongs to no job, so Log's job argument carries the user id here and its detail
    // argument the login outcome.
    Log(1, 100, outcome, user_id, 0, name);
    return user_id;
}

// Takes a job through Create, SetInfo and, if commit is true, Commit, and returns its id. The id
// from Create is needed by all later calls and also forms the spool path. Without commit the job
// stays registered but gets no file lists.
int Day::SubmitJob(int publisher_id, std::string const& publisher, JobOrder const& order, bool commit)
{
    int job = 0;
    Check(DB_Job::Create(publisher_id, job), Db::Main, "creating a job");
    DAL_JOB_STATUS status = DAL_JOB_STATUS_STATE0;
    Check(DB_Job::GetStatus(job, status), Db::Main, "reading the status of job " + std::to_string(job));
    Say("job " + std::to_string(job) + " is created for " + publisher + " (" + JobStatusName(status, 0) + ")");

    int publication = 0;
    Check(DB_Job::GetPublicationId(publication), Db::Main, "drawing a publication id");
    // Only path text is built from this directory; the method itself creates no files there.
    std::string const dir = "/srv/quellor/spool/job-" + std::to_string(job);
    // ST_SET_JOB_INFO holds plain char pointers into these local strings. They must outlive the
    // SetInfo call and must not be changed once their addresses are taken, since growing a string
    // can move its buffer. The const members of order are copied for the same reason: the pointers
    // need modifiable text.
    std::string job_name = order.name;
    std::string job_id = "PUB-" + std::to_string(publication);
    std::string title = order.title;
    std::string size_text = order.size_text;
    std::string list_path = dir + "/files.lst";
    std::string publication_text = std::to_string(publication);
    std::string publisher_name = publisher;
    // The empty braces zero every field, so those not assigned below reach the library as 0 or
    // null instead of as random values.
    ST_SET_JOB_INFO info{};
    info.job_name = &job_name[0];
    info.job_id = &job_id[0];
    info.load_stacker = 1;
    // PublishDisc puts good discs into stacker 2 by a constant of its own, so a change here must
    // be made there as well.
    info.eject_stacker = 2;
    info.job_create_time = 0;
    info.disk_type = 2; // DVD-R
    info.title = &title[0];
    info.write_confirmation = 1;
    info.write_speed = 8;
    info.write_data_size = &size_text[0];
    info.disc_data_size = order.bytes;
    info.finalize = 1;
    info.ink_dry_time = 30;
    info.print_mode = 1;
    info.file_list_file_path = &list_path[0];
    info.flg_republishable_job = 1;
    info.spool_size = order.bytes;
    info.publish_count = order.copies;
    info.publication_id = &publication_text[0];
    info.publisher_name = &publisher_name[0];
    info.print_quality = 2;
    Check(DB_Job::SetInfo(job, info), Db::Main, "registering job " + std::to_string(job));
    Say("job " + std::to_string(job) + " is registered: \"" + order.name + "\", " + std::to_string(order.copies) +
        " copies on DVD-R, job id " + job_id);
    Log(1, 200, 0, job, 0, order.name);
    // Leaving before Commit is what keeps a job among those being received; Run relies on it for
    // its third job, which the last lists of the day must show.
    if (!commit) {
        Say("job " + std::to_string(job) + " is still receiving its files");
        return job;
    }
    // The image list and the label list are separate arguments of Commit. Publish later reads the
    // first image entry back to name what is being copied.
    CQlrListFile images, labels;
    images.Add((dir + "/disc.iso").c_str(), 1);
    labels.Add((dir + "/label-front.prn").c_str(), 1);
    Check(DB_Job::Commit(job, images, labels, order.bytes, &list_path[0]), Db::Main,
        "committing job " + std::to_string(job));
    Check(DB_Job::GetStatus(job, status), Db::Main, "reading the status of job " + std::to_string(job));
    Say("job " + std::to_string(job) + " is committed with its disc image and label file (" + order.size_text +
        "); it is queued");
    Log(1, 201, 0, job, 0, order.name);
    return job;
}

// Plays one disc from its record to the stacker or the reject bin. successes rises only on the
// good path, so after a failure Publish calls again and a replacement disc is made under a new
// number.
void Day::PublishDisc(int job_id, int publisher_id, int& successes, int wanted)
{
    ST_DISK_INFO disc{};
    Check(DB_Disk::Create(job_id, disc), Db::Main, "recording a disc of job " + std::to_string(job_id));
    std::string const which = "disc " + std::to_string(disc.seq_no) + " of job " + std::to_string(job_id);
    // Odd discs go to drive 1, even ones to drive 2.
    Drive const& drive = kDrives[(disc.seq_no + 1) % 2];
    std::string const drive_name = "drive " + std::to_string(drive.number);
    Move(disc, 1, drive.place, 0);
    Device(drive.status, 1);
    // The counters rise before the outcome is known, so a disc that fails still counts as a tray
    // movement and a writing. Only the print and published counters further down are kept for good
    // discs.
    Bump(drive.tray, drive.tray_field, 1);
    Bump(drive.writes, drive.writes_field, 1);
    Bump(drive.dvd_time, drive.time_field, 9);

    if (disc.seq_no == 2) {
        // The second disc of every job fails in its drive.
        Check(DB_Status::SetHindFactor(kDevice, DAL_HIND_FACTOR_CON_DRV_FAILURE, true), Db::Main,
            "recording a drive failure");
        Check(DB_Status::SetOperationState(kDevice, 3), Db::Main, "recording the operation state");
        // The factor is set on the job as well as on the device. Both must be cleared again before
        // the early return below, or the job would go on with the factor of a failure that is
        // over.
        Check(DB_Job::SetFactor(job_id, 0x0201), Db::Main, "recording the status factor");
        unsigned char dump[16] = {0x51, 0x00, 0x02, 0x01, 0x00, 0x00, 0x7f, 0x10, 0x00, 0xff, 0x01, 0x00, 0x00, 0x00,
            0x2a, 0x00};
        Check(DB_Status::SetStatusDump(kDevice, DAL_DEV_STATUS_DUMP_CON_ASB, dump, sizeof dump), Db::Main,
            "storing the status dump");
        Move(disc, 4, kRejectBin, 0);
        Check(DB_Job::IncrementDiskCount(job_id, DAL_INC_DISK_TYPE_ERROR), Db::Main, "counting a failed disc");
        Log(2, 302, 17, job_id, disc.seq_no, LogName(job_id));
        Say(which + " fails in " + drive_name +
            ": drive failure flagged, a 16-byte status dump stored, the disc goes to the reject bin");
        // Undoes the failure so that the next disc finds an idle drive and a clean state. The
        // reset takes no factor argument, unlike SetHindFactor: it addresses the device's factors
        // as a whole, not just the drive failure.
        Device(drive.status, 0);
        Check(DB_Status::ResetHindFactor(kDevice), Db::Main, "clearing the hindrance factors");
        Check(DB_Job::SetFactor(job_id, 0), Db::Main, "clearing the status factor");
        Say(drive_name + " recovers; the hindrance factors are cleared and publishing goes on");
        return;
    }
    // The disc must be on the printer tray before GetPrinterTrayDisk is called, because the step
    // text reports the disc that the library finds there rather than the local record.
    Move(disc, 2, DAL_DISK_POS1_PRINTER_TRAY, 0);
    Device(drive.status, 0);
    Device(DAL_DEV_STATUS_CON_PRN, 1UL);
    ST_DISK_INFO on_tray{};
    Check(DB_Disk::GetPrinterTrayDisk(on_tray), Db::Main, "reading the printer tray");
    ST_INK_STATUS ink{};
    Check(DB_Status::GetInkStatus(kDevice, &ink), Db::Main, "reading the ink levels");
    static std::uint32_t const used[6] = {3, 2, 2, 2, 1, 2};
    for (int i = 0; i < 6; ++i) {
        std::uint32_t level = ink.*kInks[i];
        // The levels are unsigned, so a plain subtraction below zero would wrap to a huge number.
        // Black at 100 becomes 97; black at 2, with 3 used, becomes 0.
        Device(kInkSelectors[i], level > used[i] ? level - used[i] : 0);
    }
    Bump(DAL_MAINTENANCE_CON_COUNT_OF_PRINT, &ST_MAINTENANCE_VALUES::count_of_print, 1);
    Device(DAL_DEV_STATUS_CON_PRN, 0UL);
    Say(which + " is written in " + drive_name + " and printed (the printer tray holds disc " +
        std::to_string(on_tray.seq_no) + " of job " + std::to_string(on_tray.publish_job_id) + ")");

    // No data is a normal answer here: the publisher has no disc in the stacker yet, top stays 0
    // and the disc gets slot 1. With top at 2 it gets slot 3. The slot must be read before Move,
    // which fills it.
    int top = 0;
    unsigned long span = 0;
    int result = DB_Disk::GetDistributeCount(publisher_id, top, span);
    if (result != DAL_NO_DATA)
        Check(result, Db::Main, "reading the slots of stacker 2");
    Move(disc, 3, DAL_DISK_POS1_STACKER2, top + 1);
    Check(DB_Job::IncrementDiskCount(job_id, DAL_INC_DISK_TYPE_SUCCESS), Db::Main, "counting a published disc");
    Bump(DAL_MAINTENANCE_CON_PUBLISHED_DVDMINUSR, &ST_MAINTENANCE_VALUES::published_DVDMinusR, 1);
    ++successes;
    Log(1, 301, 0, job_id, disc.seq_no, LogName(job_id));
    Say(which + " lands in stacker 2, slot " + std::to_string(top + 1) + " (" + std::to_string(successes) + " of " +
        std::to_string(wanted) + " published)");
}

// Takes a queued job through publishing and on to TakeOut. The job status, the device status and
// the busy LED are raised before the first disc and changed back after the last; a Stop in between
// leaves them as they are until a later run resets the device and the LED.
void Day::Publish(int job_id, bool earlier)
{
    CQlrJob job;
    Check(DB_Job::GetDetail(job_id, job), Db::Main, "reading job " + std::to_string(job_id));
    // p refers into job and is not a copy. The second GetDetail near the end refills the same
    // object, and the final message then reads the new counts through p. wanted and publisher_id
    // are copied, so they stay fixed while discs are made.
    ST_PUBLISH_JOB_INFO& p = job.GetPublishJob();
    int const wanted = p.publish_count;
    int const publisher_id = p.publisher_id;
    std::string const which = "job " + std::to_string(job_id);
    // The list may yield no first image; the null pointer is then handed to Text instead of being
    // followed.
    ST_FILE_INFO* image = job.GetDiskImageFileList().Get(0);
    Say("the publisher takes " + which + " \"" + Text(job.GetBasicJob().job_name) + "\" from the head of the queue" +
        (earlier ? " (queued on an earlier day)" : "") + ": " + std::to_string(wanted) + " copies of " +
        Text(image ? image->file_path : nullptr));
    Check(DB_Job::SetRegistationFlag(job_id, true), Db::Main, "registering " + which + " with the robot");
    Check(DB_Job::SetStatus(job_id, DAL_JOB_STATUS_PUBLISHING), Db::Main, "starting " + which);
    Device(DAL_DEV_STATUS_CON_DEVICE, 2);
    Log(1, 300, 0, job_id, 0, LogName(job_id));

    // The busy LED goes on with the change check: the time read with the
    // value goes back with the change.
    std::string value, read_time;
    Check(DB_Setting::Get(kPanelSection, "LED_BUSY", value, &read_time), Db::Main, "reading the busy LED");
    Check(DB_Setting::Set(kPanelSection, "LED_BUSY", 1, read_time.c_str()), Db::Main, "switching the busy LED on");
    // The same time is used twice on purpose. The first Set changed the setting, so this one is
    // expected to return DAL_ERR_CONFLICT.
    int result = DB_Setting::Set(kPanelSection, "LED_BUSY", 1, read_time.c_str());
    if (result != DAL_ERR_CONFLICT)
        Check(result == DAL_OK ? DAL_ERR_SQL : result, Db::Main, "changing a setting with an outdated time");
    Say(which + " is publishing; the busy LED is on, and a second change that carries the old time is refused");

    int successes = 0;
    // The second condition keeps the loop finite if discs keep failing. For 3 copies it allows 8
    // attempts; as only disc 2 fails, 4 are enough: 1 good, 2 failed, 3 and 4 good. With 0 copies
    // no disc is made.
    for (int attempts = 0; successes < wanted && attempts < 2 * wanted + 2; ++attempts)
        PublishDisc(job_id, publisher_id, successes, wanted);

    Check(DB_Job::SetResult(job_id, 0, 0), Db::Main, "recording the result of " + which);
    Check(DB_Job::SetProcessTime(job_id, 27 * wanted), Db::Main, "recording the processing time of " + which);
    Check(DB_Job::SetStatus(job_id, DAL_JOB_STATUS_WAIT_FOR_TAKEOUT), Db::Main, "ending " + which);
    Device(DAL_DEV_STATUS_CON_DEVICE, 1);
    // A fresh read is needed before switching off: the time in read_time dates from before the LED
    // was switched on, and reusing it would be refused just like the second change above.
    Check(DB_Setting::Get(kPanelSection, "LED_BUSY", value, &read_time), Db::Main, "reading the busy LED");
    Check(DB_Setting::Set(kPanelSection, "LED_BUSY", 0, read_time.c_str()), Db::Main, "switching the busy LED off");
    Check(DB_Job::GetDetail(job_id, job), Db::Main, "reading " + which);
    Log(1, 303, 0, job_id, 0, LogName(job_id));
    Say(which + " is published: " + Count(p.publish_success_count, "disc", "discs") + " good, " +
        std::to_string(p.publish_error_count) + " failed; its discs wait to be taken out");
    TakeOut(job_id, publisher_id);
}

// Empties the stackers and the reject bin, then closes the job. The library calls for listing,
// counting and removing take no job id, so discs of other jobs can be among those handled; only
// the out count and the final status belong to job_id.
void Day::TakeOut(int job_id, int publisher_id)
{
    std::string const which = "job " + std::to_string(job_id);
    CQlrListDisk waiting;
    Check(DB_Disk::GetListWaitForTakeOut(waiting), Db::Main, "listing the discs to take out");
    // The waiting list can hold discs in other places, so those in the two stackers are counted
    // apart from the total.
    int in_stackers = 0;
    for (int i = 0; i < waiting.GetCount(); ++i)
        if (waiting.Get(i)->pos_1 == DAL_DISK_POS1_STACKER1 || waiting.Get(i)->pos_1 == DAL_DISK_POS1_STACKER2)
            ++in_stackers;
    int top = 0;
    unsigned long span = 0;
    // Unlike in PublishDisc, no data ends the demo here: the job has just been published, so at
    // least one of its publisher's discs is expected in stacker 2.
    Check(DB_Disk::GetDistributeCount(publisher_id, top, span), Db::Main, "measuring stacker 2");
    Say(Count(waiting.GetCount(), "disc waits", "discs wait") + " to be taken out, " + std::to_string(in_stackers) +
        " of them in the stackers; the publisher's discs fill " + Count(static_cast<int>(span), "slot", "slots") +
        " of stacker 2");

    CLcdEvent events;
    std::string screen = ScreenText(36, kModeIdle, &events);
    // Event 3 is the OK button. If the screen has no such event, action falls back to 0, and a
    // next screen of 0 is replaced by screen 1 further down.
    ST_LCD_EVENT_INFO* ok = events.GetEventInfo(3);
    int const action = ok ? ok->action_id : 0;
    int const next = events.GetNextScreenId(action, 0);
    Say("the panel shows screen 36 " + screen + "; OK starts action " + std::to_string(action) +
        ", whose result 0 leads to screen " + std::to_string(next));

    Check(DB_Status::SetHindFactor(kDevice, DAL_HIND_FACTOR_CON_TAKEOUT_PROCESSING, true), Db::Main,
        "flagging the take-out");
    // The order matters: first the discs are counted as taken out, then the job's count is read,
    // and only then are the stacker records deleted. Deleting first would leave nothing to count.
    Check(DB_Disk::TakeOutStackerDisk(), Db::Main, "counting the discs taken out");
    CQlrJob job;
    Check(DB_Job::GetDetail(job_id, job), Db::Main, "reading " + which);
    int const out = job.GetPublishJob().publish_out_count;
    Check(DB_Disk::DeleteStackerDisk(), Db::Main, "removing the discs of the stackers");
    CQlrListDisk left;
    int result = DB_Disk::GetList(left, DAL_DISK_CON_ALL);
    // An empty answer is fine, since the stackers were just cleared; left then has no entries and
    // the loop below does nothing.
    if (result != DAL_NO_DATA)
        Check(result, Db::Main, "listing the discs left");
    int rejected = 0;
    for (int i = 0; i < left.GetCount(); ++i) {
        // Works on a copy of the record, so the list that the loop walks through is not handed to
        // Delete.
        ST_DISK_INFO disc = *left.Get(i);
        if (disc.pos_1 == kRejectBin) {
            Check(DB_Disk::Delete(disc), Db::Main, "throwing a failed disc away");
            ++rejected;
        }
    }
    Check(DB_Status::SetHindFactor(kDevice, DAL_HIND_FACTOR_CON_TAKEOUT_PROCESSING, false), Db::Main,
        "ending the take-out");
    Say("the operator takes the discs out: " + which + " counts " + std::to_string(out) +
        " out, the stacker records are removed and " + Count(rejected, "failed disc is", "failed discs are") +
        " thrown away");
    std::string next_screen = ScreenText(next ? next : 1, kModeIdle, nullptr);
    // Finishing comes after the disc records are gone and moves the job out of the waiting state
    // set by Publish, which puts it among the history jobs that PrintTables lists.
    Check(DB_Job::SetTakeOutResult(job_id, DAL_JOB_STATUS_FINISHED, 0), Db::Main, "finishing " + which);
    Log(1, 400, out, job_id, 0, LogName(job_id));
    Say("the panel shows " + next_screen + "; " + which + " enters the history");
}

// Reads everything afresh from the library, so the tables show the stored state and not what this
// run remembers. They include jobs left by earlier runs.
void Day::PrintTables()
{
    Heading("Queues");
    static struct {
        DAL_JOB_HISTORY_CON condition;
        char const* words;
    } const groups[] = {{DAL_JOB_HISTORY_CON_RECEIVING, "still being received"},
        {DAL_JOB_HISTORY_CON_BUSY, "queued or in progress"}, {DAL_JOB_HISTORY_CON_FINISHED, "in the history"}};
    Table counts({"GROUP", "JOBS>"});
    for (auto const& g : groups) {
        unsigned long count = 0;
        Check(DB_Job::GetJobHistoryCount(count, g.condition), Db::Main, std::string("counting the jobs ") + g.words);
        counts.Add({g.words, std::to_string(count)});
    }
    counts.Print("  ");

    Heading("Jobs not finished");
    CIdList ids;
    int result = DB_Job::GetList(ids, DAL_JOB_CON_UNFINISHED);
    if (result == DAL_NO_DATA) {
        std::cout << "  none\n";
    } else {
        Check(result, Db::Main, "listing the unfinished jobs");
        std::vector<int> list;
        for (int i = 0; i < ids.GetCount(); ++i)
            list.push_back(ids.Get(i));
        // The print helpers return an exit status and not a library result, so it is compared with
        // kExitOk and thrown directly instead of going through Check.
        int status = PrintJobTable(list, false, nullptr);
        if (status != kExitOk)
            throw Stop{status};
    }

    Heading("History, newest first");
    CQlrListJob history;
    result = DB_Job::GetDetailList(history, DAL_JOB_CON_HISTORY);
    if (result == DAL_NO_DATA) {
        std::cout << "  none\n";
    } else {
        Check(result, Db::Main, "reading the history");
        Table table({"ID>", "NAME", "JOB ID", "PUBLISHER", "COPIES>", "OK>", "FAILED>", "OUT>", "RESULT>"});
        for (int i = 0; i < history.GetCount(); ++i) {
            CQlrJob* job = history.Get(i);
            ST_PUBLISH_JOB_INFO& p = job->GetPublishJob();
            ST_BASIC_JOB_INFO& b = job->GetBasicJob();
            table.Add({std::to_string(p.publish_job_id), Text(b.job_name), Text(b.job_id), Text(p.publisher_login_name),
                std::to_string(p.publish_count), std::to_string(p.publish_success_count),
                std::to_string(p.publish_error_count), std::to_string(p.publish_out_count),
                std::to_string(p.publish_result)});
        }
        table.Print();
    }

    std::cout << '\n';
    int status = PrintDeviceStatus(kDevice, false);
    // The maintenance table is printed only if the device status succeeded; either failure ends in
    // the single throw below.
    if (status == kExitOk) {
        std::cout << '\n';
        status = PrintMaintenance(kDevice, false);
    }
    if (status != kExitOk)
        throw Stop{status};
}

// Plays the day in a fixed order: StartOfDay first, because the logins need its users, then the
// logins, because the jobs need the user ids. Three jobs are submitted, the head of the queue is
// published and taken out, and the tables close the day.
void Day::Run()
{
    std::cout << "A day of the publishing server, played through the library\n\n";
    StartOfDay();

    std::string words;
    operator_id_ = LogIn("operator", "publish", words);
    Say("operator logs in: " + words + " (user " + std::to_string(operator_id_) + ", administrator)");
    int const mia = LogIn("mia", "labels", words);
    int days = 0;
    Check(DB_User::GetUserExpire(mia, days), Db::Main, "reading the password expiry of mia");
    Say("mia logs in: " + words + ", her password expires in " + std::to_string(days) + " days");
    CIdList expiring;
    int result = DB_User::GetList(expiring, DAL_USER_CON_EXPIRE_NOTICE);
    // Having nobody to warn is the normal case and gets its own step; other failures go to Check.
    if (result == DAL_NO_DATA) {
        Say("no password expiry warnings are due");
    } else {
        Check(result, Db::Main, "listing the users to warn");
        for (int i = 0; i < expiring.GetCount(); ++i) {
            std::string login;
            Check(DB_User::GetLoginName(expiring.Get(i), login), Db::Main, "reading a login name");
            Check(DB_User::SendExpireEMail(expiring.Get(i)), Db::Main, "recording an expiry warning");
            Say("the password expiry warning to " + login + " is recorded as sent");
        }
    }

    // The publisher sleeps in the wait until a job changes, instead of
    // reading the queue again and again.
    DAL_WATCH* watch = nullptr;
    // The watch is opened before the first job is submitted, so that the change made by the
    // submission falls within it.
    Check(DALWatchOpen(0, DAL_WATCH_JOBS, &watch), Db::Main, "opening a watch on the jobs");
    Say("the publisher waits for work in DALWatchWait (topic jobs), without polling");
    auto const submitted = std::chrono::steady_clock::now();
    // Written by the waiting thread and read by this one, hence atomic. -1 means not woken; any
    // value from 0 up is the time in microseconds.
    std::atomic<long long> woke_us{-1};
    struct Waiter {
        std::thread thread;
        DAL_WATCH* watch;
        // Joins before closing, because the thread may still be waiting on the watch. As a
        // destructor it also runs when SubmitJob throws Stop; destroying a thread that has not
        // been joined would end the whole program. After such a throw the join can last until the
        // wait times out.
        ~Waiter()
        {
            thread.join();
            DALWatchClose(watch);
        }
    } waiter{std::thread([&] {
                 unsigned int changed = 0;
                 // The wait lasts at most 10000 ms. On a timeout, an error or a change in another
                 // topic woke_us keeps its -1, which leads to the "not woken" message below.
                 if (DALWatchWait(watch, 10000, &changed) == DAL_OK && (changed & DAL_WATCH_JOBS) != 0)
                     woke_us = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - submitted)
                                   .count();
             }),
        watch};
    int const first =
        SubmitJob(operator_id_, "operator", {"Annual report", "Annual report 2024", 3, 4200000000LL, "4.2 GB"}, true);
    // Holds the story back until the thread has reported, so that the wake-up is told before the
    // second job. The limit of 10 seconds matches the thread's own wait; the short sleep keeps the
    // loop from using a full core.
    while (woke_us < 0 && std::chrono::steady_clock::now() - submitted < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (woke_us >= 0) {
        char when[32];
        // Microseconds become milliseconds with one decimal: 2345 is shown as 2.3.
        std::snprintf(when, sizeof when, "%.1f", woke_us / 1000.0);
        Say(std::string("the publisher wakes up ") + when +
            " ms after the first job's submission began (a commit on "
            "the jobs topic)");
    } else {
        Say("the publisher was not woken (the schema predates the change notifications: quellorctl migrate)");
    }
    SubmitJob(operator_id_, "operator", {"Product catalogue", "Catalogue spring", 2, 3100000000LL, "3.1 GB"}, true);
    // Passing false leaves this job uncommitted, so that the final count and the tables have a job
    // that is still receiving.
    SubmitJob(mia, "mia", {"Training videos", "Onboarding videos", 5, 4600000000LL, "4.6 GB"}, false);

    CIdList queue;
    Check(DB_Job::GetList(queue, DAL_JOB_CON_QUEUED), Db::Main, "reading the publish queue",
        "the publish queue is empty");
    // An id below this run's first one marks a job left over from an earlier run. Each full run
    // queues two jobs and publishes one, so from the second run on the queue already holds a job
    // when the day starts.
    Publish(queue.Get(0), queue.Get(0) < first);

    // The queue is read again because Publish has changed it. Two jobs were queued and one was
    // published, so an empty queue at this point is treated as an error.
    Check(DB_Job::GetList(queue, DAL_JOB_CON_QUEUED), Db::Main, "reading the publish queue",
        "the publish queue is empty");
    CIdList receiving;
    Check(DB_Job::GetList(receiving, DAL_JOB_CON_RECEIVING), Db::Main, "listing the jobs being received",
        "no job is being received");
    Say("the day ends with " + Count(queue.GetCount(), "job", "jobs") + " queued and " +
        std::to_string(receiving.GetCount()) + " still receiving");
    PrintTables();
}

int RunDemo()
{
    try {
        Day day;
        day.Run();
    } catch (Stop const& stop) {
        Error("the demo stopped");
        return stop.status;
    }
    return kExitOk;
}

} // namespace

void AddDemoCommand(CLI::App& app, Runner& run)
{
    CLI::App* demo = app.add_subcommand("demo", "Play a day of the publishing server through the library");
    demo->footer("Users log in, three jobs are created and registered, one is published onto discs that go "
                 "through the drive and the printer into the stackers (one disc fails), the discs are taken "
                 "out and the job enters the history; one job stays queued and one still receiving. Needs "
                 "a loaded schema (quellorctl init); adds the demo users when they are missing. Each run "
                 "adds another day.");
    // Parsing only stores the runner; the demo starts when the caller invokes run afterwards. run
    // is captured by reference and must therefore still exist when the command line is parsed.
    demo->callback([&run] { run = [] { return RunDemo(); }; });
}

} // namespace qctl
