#ifndef QUELLOR_DAL_DB_LCD_H
#define QUELLOR_DAL_DB_LCD_H

#include "DALExport.h"
#include "DALResult.h"
#include "LcdEvent.h"
#include "LcdScreen.h"

// Loading the operator panel's screens from the panel database. Both forms
// reset what they fill and leave it empty on every result but DAL_OK.
namespace DB_LCD {

// The screen in the language. DAL_NO_DATA when it has no row for it.
QDAL_API int GetScreenInfo(int screen_id, int lang_id, CLcdScreen& screen);

// The screen in the language with its events in the mode (the rows whose
// mode_id has every bit of `mode` set; 0 takes every row) and the results of
// the actions they start. DAL_NO_DATA also when no event applies in the mode;
// DAL_ERR_MEMORY when an event id applies twice, or an action and result lead
// to two screens.
QDAL_API int GetScreenInfo(int screen_id, int lang_id, int mode, CLcdScreen& screen, CLcdEvent& events);

} // namespace DB_LCD

#endif
