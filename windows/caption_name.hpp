// The caption-name rule: a caption's bitmap goes by "X" and its label text with the characters
// below replaced. The generator of the bitmaps (tools/make_captions.cpp) names them by it and
// the windows look them up by it: one rule for both, or a caption is never found. No X here:
// the generator builds on its own.
#pragma once

// The rule, in place, on the text after the leading "X".
inline void fixstring(char *text) {
    for (char *p = text; *p; p++) {
        switch (*p) {
        case ' ':
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
        case '/':
            *p = '_';
            break;
        case '#':
            *p = 'R';
            break;
        case '%':
            *p = 'Z';
            break;
        case '(':
            *p = 'S';
            break;
        case ')':
            *p = 'T';
            break;
        case '+':
            *p = 'Y';
            break;
        case '-':
            *p = 'X';
            break;
        case '.':
            *p = 'W';
            break;
        case ':':
            *p = 'V';
            break;
        case '<':
            *p = 'Q';
            break;
        case '>':
            *p = 'U';
            break;
        default:
            break;
        }
    }
}
