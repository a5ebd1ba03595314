/**
 * @file
 * One screen of the operator panel's display.
 */
#ifndef QUELLOR_DAL_LCDSCREEN_H
#define QUELLOR_DAL_LCDSCREEN_H

#include "DALExport.h"
#include "DALResult.h"

/**
 * One screen of the operator panel's two-line display, as a screen_info row
 * holds it: the two lines and three display values. The lines are heap
 * copies (new[]) owned by the screen, null when unset.
 * @objectthreads
 */
class QDAL_API CLcdScreen {
public:
    /** An empty screen (Init). */
    CLcdScreen();
    /** Frees both lines. */
    ~CLcdScreen();
    CLcdScreen(CLcdScreen const&) = delete;
    CLcdScreen& operator=(CLcdScreen const&) = delete;

    /** Every field null or 0; frees nothing. */
    void Init();
    /** Frees both lines, then Init. */
    void Reset();

    /**
     * Replaces the screen's contents with copies of the lines and the three
     * values. The lines may point into this screen's own lines.
     * @param line1 the first line, copied; null stays null.
     * @param line2 the second line, copied; null stays null.
     * @param cur_pos_x the cursor's column.
     * @param cur_pos_y the cursor's row.
     * @param cur_state the cursor's state.
     * @return false, with the screen reset, when a copy cannot be allocated.
     */
    bool SetData(char const* line1, char const* line2, int cur_pos_x, int cur_pos_y, int cur_state);

    /** @return the first line, owned by the screen (valid until the next Reset, SetData, load or destruction); null
     * when unset. */
    char* GetLine1() { return line1; }
    /** @return the second line, owned as GetLine1's; null when unset. */
    char* GetLine2() { return line2; }
    /** @return the cursor's column. */
    int GetCurPosX() { return cur_pos_x; }
    /** @return the cursor's row. */
    int GetCurPosY() { return cur_pos_y; }
    /** @return the cursor's state. */
    int GetCurStatus() { return cur_state; }

private:
    char* line1;
    char* line2;
    int cur_pos_x;
    int cur_pos_y;
    int cur_state;
};

#endif
