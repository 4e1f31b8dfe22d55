// The line "Karte: hier klicken" in the green-text area after a run: at the
// right end of the completion text's first line ("Fertig: Die Datei:", short
// in every run), inside its box, scrolled with the text.
#pragma once

#include <QString>

#include "loader_warning.h"
#include "vcl_layer.h"

inline constexpr const char* kMapLinkText = "Karte: hier klicken";

// A clickable line of the warning's kind, green, in `memo`'s box; hidden.
LoaderWarningLine* AddMapLink(vcl::Memo* memo);
