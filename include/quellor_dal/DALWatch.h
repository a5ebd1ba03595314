#ifndef QUELLOR_DAL_DALWATCH_H
#define QUELLOR_DAL_DALWATCH_H

#include "DALExport.h"

/**
 * @file DALWatch.h
 * Waiting for changes instead of polling.
 *
 * From schema version 2 (DALSchemaVersion.h) every statement that changes a
 * table of the library sends a notification on its group's topic when its
 * transaction commits (a rolled-back change sends nothing). A watch listens
 * for the topics it was opened with on a connection of its own and wakes a
 * waiting thread within milliseconds of the COMMIT:
 *
 * @code
 * DAL_WATCH* watch = nullptr;
 * if (DALWatchOpen(0, DAL_WATCH_JOBS, &watch) != DAL_OK) { ...DALGetLastError... }
 * for (;;) {
 *     // read the queue first: what changed before the wait is read here
 *     unsigned int changed = 0;
 *     int result = DALWatchWait(watch, 30000, &changed);
 *     if (result == DAL_OK) { ...read what the topics in `changed` name... }
 *     else if (result == DAL_NO_DATA) { ...30 s without a change... }
 *     else { ...DAL_ERR_CONNECT: the server is away; sleep, then wait again... }
 * }
 * DALWatchClose(watch);
 * @endcode
 *
 * Promises:
 * - Every change committed after DALWatchOpen returned is reported, at
 *   least once, by a later DALWatchWait of that watch (a notification does
 *   not say which rows: read what the topic names).
 * - Many changes between two waits are reported once: the wait returns the
 *   set of topics that changed since the last wait returned. Nothing is
 *   lost; the last change is always seen.
 * - A lost connection (the server restarted, the backend was ended) is
 *   reopened by the next wait, which then returns DAL_OK with every topic
 *   of the watch and DAL_WATCH_REOPENED set (changes may have been missed
 *   while it was gone), and passes a warning saying so to the log handler.
 *   If the server cannot be reached, the wait returns DAL_ERR_CONNECT and
 *   the watch stays usable: a later wait tries again.
 * - The call deadline (QUELLOR_DAL_TIMEOUT) bounds connecting and the
 *   LISTEN statements, never the wait itself.
 * - A watch is used by one thread at a time (no two calls on one watch at
 *   once); any number of watches may be open at once, in any threads.
 *
 * Cost: PostgreSQL serializes the commits of transactions that notified, so
 * a change notifies only while a watch listens for its topic. From schema
 * version 5 (panel 3) the triggers look at one flag per topic (a function
 * call that takes no lock and reads no table): DALWatchOpen raises
 * its topics' flags (through quellor_watch_refresh(), which runs as the
 * schema's owner: the watch's role need own nothing) and DALWatchClose
 * lowers those no other watch listens for. The watch's session also holds
 * sixteen advisory locks per topic (shared, keys 1903520311 and topic * 16 +
 * 0..15) for as long as it lives: a trigger sends nothing while no session
 * holds them, so a watch whose program ended without DALWatchClose costs
 * writers a look at the locks, not a notification, until the next watch
 * opens or closes. DALWatchOpen then waits for the transactions of the
 * database's client sessions in progress after it raised the flags to end
 * (they may have looked before), at most until the call deadline
 * (QUELLOR_DAL_TIMEOUT), else 10 s; if some are still running then, the
 * first wait reports every topic. (Schema versions 2 to 4 have no flags:
 * their triggers look for the locks at every statement.)
 *
 * Connection: the watch's connection is its own: it never comes from, nor
 * goes to, the reuse pool (QUELLOR_DAL_POOL), and it is pinned to ISO dates
 * and UTC like every connection of the library. Its string is the one the
 * operations use, unless QUELLOR_DAL_WATCH_MAIN / QUELLOR_DAL_WATCH_PANEL
 * (or `watch_main` / `watch_panel` in the configuration file) give another.
 * LISTEN needs a server session that lasts: behind PgBouncer in transaction
 * pooling, point the override at PostgreSQL itself (or at a session-pooled
 * PgBouncer database).
 */

/** The topics of the main database (which 0). */
#define DAL_WATCH_JOBS 0x01u     /**< publish_job, basic_job, disk_image_files, label_files */
#define DAL_WATCH_DISCS 0x02u    /**< disk */
#define DAL_WATCH_USERS 0x04u    /**< users (logins change it too: failure counts, last login) */
#define DAL_WATCH_SETTINGS 0x08u /**< settings, the operator panel's section included */
#define DAL_WATCH_STATUS 0x10u   /**< device_status (dumps included), hindrance_factor, maintenance */
#define DAL_WATCH_LOG 0x20u      /**< logs */
/** Every topic of the main database. */
#define DAL_WATCH_ALL_MAIN 0x3Fu
/** The topic of the panel database (which 1): screen_info, event_info, action_info. */
#define DAL_WATCH_PANEL 0x40u
/**
 * Set in DALWatchWait's `changed` beside every topic of the watch when the
 * watch's connection was lost and has been reopened.
 */
#define DAL_WATCH_REOPENED 0x80000000u

/** A watch: opaque; made by DALWatchOpen, released by DALWatchClose. */
struct DAL_WATCH;

/**
 * Opens a watch: connects and listens for `topics`.
 *
 * @param which  0 the main database, 1 the panel database.
 * @param topics in: the DAL_WATCH_ topics to report, at least one, all of the
 *               database's (DAL_WATCH_ALL_MAIN's bits for the main one,
 *               DAL_WATCH_PANEL for the panel one).
 * @param watch  out: the new watch, owned by the caller until DALWatchClose;
 *               set to null on every failure. Must not be null.
 * @return DAL_OK          listening; changes committed from now on are reported.
 * @return DAL_ERR_PARAM   `which`, `topics` or `watch` is invalid (nothing connected).
 * @return DAL_ERR_CONNECT no connection (configuration failing closed, server
 *                         refusing, deadline passed while connecting).
 * @return DAL_ERR_SQL     the server refused LISTEN.
 *
 * Every failure leaves the thread's report (DALGetLastError). Thread safety:
 * any thread, any number at once.
 */
QDAL_API int DALWatchOpen(int which, unsigned int topics, DAL_WATCH** watch);

/**
 * Waits until a topic of the watch changes or the time runs out.
 *
 * @param watch      in: an open watch, used by no other thread meanwhile.
 *                   Must not be null.
 * @param timeout_ms how long to wait in milliseconds: 0 does not wait (for a
 *                   caller that polls DALWatchSocket itself), a negative
 *                   value waits without limit.
 * @param changed    out: the topics that changed since the last wait returned
 *                   (0 unless DAL_OK); with DAL_WATCH_REOPENED, every topic of
 *                   the watch. Must not be null.
 * @return DAL_OK          at least one topic changed (`changed` says which).
 * @return DAL_NO_DATA     nothing changed within `timeout_ms`.
 * @return DAL_ERR_CONNECT the connection was lost and could not be reopened
 *                         now; the next wait tries again.
 * @return DAL_ERR_SQL     the reopened connection refused LISTEN; the next
 *                         wait tries again.
 * @return DAL_ERR_PARAM   `watch` or `changed` is null.
 *
 * A failure other than DAL_NO_DATA leaves the thread's report.
 */
QDAL_API int DALWatchWait(DAL_WATCH* watch, int timeout_ms, unsigned int* changed);

/**
 * The socket of the watch's connection, for the caller's poll/epoll: when it
 * is readable, call DALWatchWait(watch, 0, &changed). The socket changes when
 * a wait reopens the connection: ask again after every wait.
 *
 * @param watch in: an open watch; null gives -1.
 * @return the file descriptor (owned by the watch; never close it), or -1
 *         while the watch has no connection (lost and not yet reopened: call
 *         DALWatchWait, which reopens it).
 */
QDAL_API int DALWatchSocket(DAL_WATCH* watch);

/**
 * Gives back the watch's advisory locks, lowers the flags of the topics no
 * other watch listens for (so that their writes stop looking for a watch),
 * closes the watch's connection and releases the watch. Those two
 * statements are bounded by the call deadline (QUELLOR_DAL_TIMEOUT), else by
 * 5 s; if they fail (the server is away), the failure goes to the log
 * handler, the connection is closed all the same and a later watch's open or
 * close lowers the flags. The thread's report (DALGetLastError) is left as it
 * was.
 *
 * @param watch in, ownership taken: the watch from DALWatchOpen, not in use
 *              by another thread; null is allowed and does nothing.
 */
QDAL_API void DALWatchClose(DAL_WATCH* watch);

#endif
