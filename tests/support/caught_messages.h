#pragma once
// Runs a piece of work with every message box and dialog caught instead of shown (each answered
// with OK) and returns what would have appeared. Header-only: the Windows check programs use it
// too.
#include <vector>

#include "platform/dialogs.h"

template <typename Work>
std::vector<platform::ShownMessage> CatchMessages(Work work) {
  std::vector<platform::ShownMessage> shown;
  const auto previous = platform::SetMessageSink([&](const platform::ShownMessage& message) {
    shown.push_back(message);
    return platform::IDOK;
  });
  work();
  platform::SetMessageSink(previous);
  return shown;
}
