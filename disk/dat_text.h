#pragma once
// clrmamepro's text form of a DAT file: a "clrmamepro ( ... )" header and a
// "game ( ... )" (or machine) group per known game, its files as
// "rom ( name ... size ... crc ... md5 ... sha1 ... )". Words hold no space
// unless in double quotes.

#include <string>

#include "disk/dat_file.h"

// True when the text's first word opens a group: the text form, not XML.
bool looksLikeClrmameproDat(const std::string& text);

// False with the reason and its line when the text is not such a DAT.
bool parseClrmameproDat(const std::string& text, DatFile& dat, std::string& error);
