/**
 * @file
 * The events of a loaded operator panel screen and the results of their actions.
 */
#ifndef QUELLOR_DAL_LCDEVENT_H
#define QUELLOR_DAL_LCDEVENT_H

#include <map>

#include "DALExport.h"
#include "DALResult.h"

/**
 * What an event of a screen does: the action it starts and the screen it
 * names.
 */
struct ST_LCD_EVENT_INFO {
    int action_id;      ///< the action the event starts; 0 for none
    int next_screen_id; ///< the screen to show; 0 to wait for the action's result
};

/**
 * The events of one loaded screen in one operating mode, and the screen that
 * each result of their actions leads to (DB_LCD::GetScreenInfo fills it).
 * Every record and inner map held is allocated by this object and freed by
 * Reset.
 * @objectthreads
 */
class QDAL_API CLcdEvent {
public:
    /** event id -> the event's record */
    typedef std::map<int, ST_LCD_EVENT_INFO*> EventMap;
    /** result id -> next screen id */
    typedef std::map<int, int> ResultMap;
    /** action id -> the action's results */
    typedef std::map<int, ResultMap*> ActionMap;

    /** No event, no action. */
    CLcdEvent();
    /** Frees everything held (Reset). */
    ~CLcdEvent();
    CLcdEvent(CLcdEvent const&) = delete;
    CLcdEvent& operator=(CLcdEvent const&) = delete;

    /** Frees every record and inner map and empties both maps. */
    void Reset();

    /**
     * Stores an event.
     * @param event_id the event.
     * @param action_id the action it starts (0: none).
     * @param next_screen_id the screen it names (0: the action's result decides).
     * @return false when the event id is present already (the stored entry
     *         is kept) or the record cannot be allocated.
     */
    bool AddEventInfo(int event_id, int action_id, int next_screen_id);
    /**
     * Stores the result of an action.
     * @param action_id the action.
     * @param result_id the result.
     * @param next_screen_id the screen it leads to.
     * @return false when the action already has that result id (the stored
     *         next screen is kept) or a map cannot be allocated.
     */
    bool AddActionInfo(int action_id, int result_id, int next_screen_id);

    /**
     * @param event_id the event.
     * @return the event's record, owned by this object (valid until Reset);
     *         null for an absent event.
     */
    ST_LCD_EVENT_INFO* GetEventInfo(int event_id);
    /**
     * @param action_id the action.
     * @param result_id its result.
     * @return the screen that the action's result leads to; 0 when either is absent.
     */
    int GetNextScreenId(int action_id, int result_id);

    /** @return the loaded events in id order (read only, valid until Reset). */
    EventMap const& GetEventMap() const { return event_map; }
    /** @return the loaded actions in id order (read only, valid until Reset). */
    ActionMap const& GetActionMap() const { return action_map; }

    /**
     * Sets both fields to 0.
     * @param info the record; null is ignored.
     */
    static void InitEventInfo(ST_LCD_EVENT_INFO* info);

private:
    EventMap event_map;
    ActionMap action_map;
};

#endif
