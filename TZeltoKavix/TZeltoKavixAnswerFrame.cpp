/*
 * Reads an answer piece by piece: Take passes each byte to Step until a document closes. The
 * nesting depth and text state are kept in members, so they carry over from one piece to the next.
 */
#include "TZeltoKavixAnswerFrame.h"

#include "TZeltoKavixObject.h"

bool TZeltoKavixAnswerFrame::Take(const uint8_t* Data, uint32_t Len) {
    used = 0;
    while (used < Len && !complete)
        Step(Data[used++]);
    // Bytes that no answer begins with are refused whole, with whatever came in the same piece.
    if (refused)
        used = Len;
    return complete;
}

void TZeltoKavixAnswerFrame::Step(uint8_t Byte) {
    if (!started) {
        if (TZeltoKavixObject::IsBlank(Byte))
            return;
        started = true;
        if (Byte != '{' && Byte != '[') {
            complete = refused = true;
            return;
        }
    }
    if (inText) {
        if (escaped)
            escaped = false;
        else if (Byte == '\\')
            escaped = true;
        else if (Byte == '"')
            inText = false;
        return;
    }
    switch (Byte) {
        case '"':
            inText = true;
            break;
        case '{':
        case '[':
            ++depth;
            break;
        case '}':
        case ']':
            --depth;
            // Example: in {"a":"}"} the brace inside quotes is skipped, and depth returns to 0 at
            // the ninth byte, so Used is 9.
            complete = depth == 0;
            break;
        default:
            break;
    }
}
