#pragma once
// A page's log box: a read-only plain-text box that new text is appended to.

#include <string>

class QPlainTextEdit;

// The text as the box takes it: a carriage return before every line feed,
// cut before the character that would not fit into 255 UTF-16 units.
std::u16string logBoxText(const std::string& text);

// Appends at the end of the box, whatever the caret or selection; a null box
// changes nothing. GUI thread only.
void appendLog(const char* text, QPlainTextEdit* box);
