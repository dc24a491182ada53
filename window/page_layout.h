#pragma once
// Pages are laid out in dialog units for the window's first size; when the
// window grows, each control keeps its distances to the edges it follows.

class QWidget;

enum PageFollow : unsigned {
  kGrowWidth = 1,   // the right edge keeps its distance to the parent's right edge
  kGrowHeight = 2,  // the bottom edge keeps its distance to the parent's bottom edge
  kMoveRight = 4,   // the whole control keeps its distance to the right edge
  kMoveDown = 8,    // the whole control keeps its distance to the bottom edge
};

// Call once the control has its first geometry inside a parent of its first size.
void followPageSize(QWidget* control, unsigned follow);
