#ifndef QUELLOR_DAL_LCDSCREEN_H
#define QUELLOR_DAL_LCDSCREEN_H

#include "DALExport.h"
#include "DALResult.h"

// One screen of the operator panel's two-line display, as a screen_info row
// holds it: the two lines and three display values. The lines are heap
// copies (new[]) owned by the screen, null when unset.
class QDAL_API CLcdScreen {
public:
    CLcdScreen();
    ~CLcdScreen();
    CLcdScreen(CLcdScreen const&) = delete;
    CLcdScreen& operator=(CLcdScreen const&) = delete;

    // Every field null or 0; frees nothing.
    void Init();
    // Frees both lines, then Init.
    void Reset();

    // Replaces the screen's contents with copies of the lines (a null line
    // stays null) and the three values. False, with the screen reset, when a
    // copy cannot be allocated. The lines may point into this screen's own
    // lines.
    bool SetData(char const* line1, char const* line2, int cur_pos_x, int cur_pos_y, int cur_state);

    // The stored lines, owned by the screen; null when unset. Valid until the
    // next Reset, SetData, load or destruction.
    char* GetLine1() { return line1; }
    char* GetLine2() { return line2; }
    int GetCurPosX() { return cur_pos_x; }
    int GetCurPosY() { return cur_pos_y; }
    int GetCurStatus() { return cur_state; }

private:
    char* line1;
    char* line2;
    int cur_pos_x;
    int cur_pos_y;
    int cur_state;
};

#endif
