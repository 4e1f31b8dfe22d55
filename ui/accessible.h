// What screen readers are told beyond what Qt tells of a widget by itself:
// the click panel is a button with a press action, a designed window is a
// frame.
#pragma once

namespace vcl {

// Makes Qt's accessibility ask this program first about its panels and
// windows. Called by their constructors; the first call counts.
void UseOwnAccessibleRoles();

}  // namespace vcl
