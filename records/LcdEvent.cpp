/*
 * Keeps two lookup tables: event id to a heap record, and action id to an inner map from result id
 * to next screen id. The outer maps hold raw pointers that this object owns, so Reset deletes the
 * values before it clears the maps. For a duplicate key the Add methods return false and keep the
 * first entry; the lookups give null or 0 for an unknown one.
 */
#include "quellor_dal/LcdEvent.h"

#include <new>

#include "internal/Record.h"

CLcdEvent::CLcdEvent() = default;

CLcdEvent::~CLcdEvent() { Reset(); }

void CLcdEvent::Reset()
{
    for (auto& entry : event_map)
        delete entry.second;
    event_map.clear();
    for (auto& entry : action_map)
        delete entry.second;
    action_map.clear();
}

bool CLcdEvent::AddEventInfo(int event_id, int action_id, int next_screen_id)
{
    if (event_map.count(event_id) != 0)
        return false;
    qdal::Owned<ST_LCD_EVENT_INFO> info(new (std::nothrow) ST_LCD_EVENT_INFO);
    if (!info)
        return false;
    info->action_id = action_id;
    info->next_screen_id = next_screen_id;
    // The map owns the record once it is inserted; if the insertion throws,
    // the record is freed here.
    event_map.emplace(event_id, info.get());
    static_cast<void>(info.release()); // the map holds it now
    return true;
}

bool CLcdEvent::AddActionInfo(int action_id, int result_id, int next_screen_id)
{
    auto const found = action_map.find(action_id);
    // A known action gains a further result: (5, 0, 12) then (5, 1, 13) leaves 0 to 12 and 1 to 13
    // under action 5, and a later (5, 0, 20) returns false.
    if (found != action_map.end())
        return found->second->emplace(result_id, next_screen_id).second;

    qdal::Owned<ResultMap> results(new (std::nothrow) ResultMap);
    if (!results)
        return false;
    results->emplace(result_id, next_screen_id);
    action_map.emplace(action_id, results.get());
    static_cast<void>(results.release()); // the map holds it now
    return true;
}

ST_LCD_EVENT_INFO* CLcdEvent::GetEventInfo(int event_id)
{
    auto const found = event_map.find(event_id);
    return found == event_map.end() ? nullptr : found->second;
}

int CLcdEvent::GetNextScreenId(int action_id, int result_id)
{
    auto const action = action_map.find(action_id);
    if (action == action_map.end())
        return 0;
    auto const result = action->second->find(result_id);
    return result == action->second->end() ? 0 : result->second;
}

void CLcdEvent::InitEventInfo(ST_LCD_EVENT_INFO* info)
{
    if (info == nullptr)
        return;
    info->action_id = 0;
    info->next_screen_id = 0;
}
