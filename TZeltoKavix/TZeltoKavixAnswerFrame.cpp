#include "TZeltoKavixAnswerFrame.h"

bool TZeltoKavixAnswerFrame::Take(const uint8_t* Data, uint32_t Len) {
    for (uint32_t i = 0; i < Len && !complete; ++i)
        Step(Data[i]);
    return complete;
}

void TZeltoKavixAnswerFrame::Step(uint8_t Byte) {
    if (!started) {
        if (Byte == ' ')
            return;
        started = true;
        if (Byte != '{' && Byte != '[') {
            complete = true;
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
            complete = depth == 0;
            break;
        default:
            break;
    }
}
