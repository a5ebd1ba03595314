#ifndef QUELLOR_DAL_LCDEVENT_H
#define QUELLOR_DAL_LCDEVENT_H

#include <map>

#include "DALExport.h"
#include "DALResult.h"

// What an event of a screen does: the action it starts (0 for none) and the
// screen it names (0 to wait for the action's result).
struct ST_LCD_EVENT_INFO {
    int action_id;
    int next_screen_id;
};

// The events of one loaded screen in one operating mode, and the screen that
// each result of their actions leads to. Every record and inner map held is
// allocated by this object and freed by Reset.
class QDAL_API CLcdEvent {
public:
    // event id -> the event's record
    typedef std::map<int, ST_LCD_EVENT_INFO*> EventMap;
    // result id -> next screen id
    typedef std::map<int, int> ResultMap;
    // action id -> the action's results
    typedef std::map<int, ResultMap*> ActionMap;

    CLcdEvent();
    ~CLcdEvent();
    CLcdEvent(CLcdEvent const&) = delete;
    CLcdEvent& operator=(CLcdEvent const&) = delete;

    // Frees every record and inner map and empties both maps.
    void Reset();

    // Stores the event. False when the event id is present already (the
    // stored entry is kept) or the record cannot be allocated.
    bool AddEventInfo(int event_id, int action_id, int next_screen_id);
    // Stores the result of an action. False when the action already has that
    // result id (the stored next screen is kept) or a map cannot be allocated.
    bool AddActionInfo(int action_id, int result_id, int next_screen_id);

    // The event's record, owned by this object; null for an absent event.
    ST_LCD_EVENT_INFO* GetEventInfo(int event_id);
    // The screen that the action's result leads to; 0 when either is absent.
    int GetNextScreenId(int action_id, int result_id);

    // Read-only views of the loaded events and actions, in id order, for
    // callers that list them.
    EventMap const& GetEventMap() const { return event_map; }
    ActionMap const& GetActionMap() const { return action_map; }

    // Both fields 0; a null pointer is ignored.
    static void InitEventInfo(ST_LCD_EVENT_INFO* info);

private:
    EventMap event_map;
    ActionMap action_map;
};

#endif
