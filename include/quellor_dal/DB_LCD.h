/**
 * @file
 * Loading the operator panel's screens from the panel database.
 */
#ifndef QUELLOR_DAL_DB_LCD_H
#define QUELLOR_DAL_DB_LCD_H

#include "DALExport.h"
#include "DALResult.h"
#include "LcdEvent.h"
#include "LcdScreen.h"

/**
 * Loading the operator panel's screens from the panel database. Both forms
 * reset what they fill and leave it empty on every result but DAL_OK.
 */
namespace DB_LCD {

/**
 * Loads one screen in one language.
 * @param screen_id the screen.
 * @param lang_id the language.
 * @param[out] screen reset first; holds copies of the screen's lines on DAL_OK.
 * @retval DAL_OK loaded.
 * @retval DAL_NO_DATA the screen has no row for the language.
 * @retval DAL_ERR_MEMORY the lines could not be copied.
 * @panelfailures
 * @threadsafe
 */
QDAL_API int GetScreenInfo(int screen_id, int lang_id, CLcdScreen& screen);

/**
 * Loads a screen in a language with its events in an operating mode (the
 * rows whose mode_id has every bit of `mode` set) and the results of the
 * actions they start.
 * @param screen_id the screen.
 * @param lang_id the language.
 * @param mode the mode's bits; 0 takes every row.
 * @param[out] screen reset first; loaded on DAL_OK, empty otherwise.
 * @param[out] events reset first; loaded on DAL_OK, empty otherwise.
 * @retval DAL_OK loaded.
 * @retval DAL_NO_DATA no row for the language, or no event applies in the mode.
 * @retval DAL_ERR_MEMORY a copy could not be allocated, an event id applies
 *         twice, or an action and result lead to two screens.
 * @panelfailures
 * @threadsafe
 */
QDAL_API int GetScreenInfo(int screen_id, int lang_id, int mode, CLcdScreen& screen, CLcdEvent& events);

} // namespace DB_LCD

#endif
