/*
 * Holds two text lines on the heap, which it owns, with a cursor position and a state. SetData
 * replaces them together; if a copy fails, the screen ends up empty instead of keeping its old
 * content.
 */
#include "quellor_dal/LcdScreen.h"

#include <memory>

#include "internal/Text.h"

CLcdScreen::CLcdScreen() { Init(); }

CLcdScreen::~CLcdScreen() { Reset(); }

void CLcdScreen::Init()
{
    line1 = nullptr;
    line2 = nullptr;
    cur_pos_x = 0;
    cur_pos_y = 0;
    cur_state = 0;
}

void CLcdScreen::Reset()
{
    delete[] line1;
    delete[] line2;
    // Nulls the freed pointers, so that a later Reset or the destructor does not delete them
    // twice.
    Init();
}

bool CLcdScreen::SetData(char const* new_line1, char const* new_line2, int new_cur_pos_x, int new_cur_pos_y,
    int new_cur_state)
{
    // Copy before releasing the old lines: the caller may pass them back in.
    std::unique_ptr<char[]> copy1, copy2;
    bool const copied = qdal::CopyText(new_line1, copy1) && qdal::CopyText(new_line2, copy2);
    Reset();
    if (!copied)
        return false;
    line1 = copy1.release();
    line2 = copy2.release();
    cur_pos_x = new_cur_pos_x;
    cur_pos_y = new_cur_pos_y;
    cur_state = new_cur_state;
    return true;
}
