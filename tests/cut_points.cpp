#include "cut_points.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <utility>

#include "device/request_retry.h"
#include "gadget/gadget.h"

std::vector<int> cutPoints(int requests, uint32_t seed, int wanted) {
  const char* asked = std::getenv("LORIKEET_CUT_CELLS");
  const int budget = asked ? std::max(std::atoi(asked), 40) : std::max(wanted, 40);
  std::vector<int> points;
  std::mt19937 random(seed);
  const int middle = std::max(requests - 40, 1);
  for (int k = 0; k <= requests; ++k) {
    bool end = k < 20 || k > requests - 20;
    if (requests <= budget || end || static_cast<int>(random() % middle) < budget - 40) points.push_back(k);
  }
  return points;
}

const char* cutName(Cut cut) {
  switch (cut) {
    case Cut::Unplug: return "Unplugged";
    case Cut::Kill: return "ProgramEnded";
    case Cut::Refuse: return "Refused";
    case Cut::Busy: return "Busy";
  }
  return "";
}

void armCut(Cut cut, int k, int& seen, std::function<void()> atEnd) {
  if (cut == Cut::Refuse || cut == Cut::Busy) {
    const int first = gadget::requestCount() + k + 1;
    gadget::addRequestFault({gadget::FaultKind::Refuse, first, first + (cut == Cut::Busy ? kRequestTries - 1 : 0)});
    return;
  }
  if (cut == Cut::Unplug) {
    gadget::unplugAfter(k);
    return;
  }
  gadget::setRequestHook([k, &seen, atEnd = std::move(atEnd)](const gadget::Request&) {
    if (++seen != k) return;
    if (atEnd) atEnd();
    gadget::setRandomFaults(1, 1.0);
  });
}

void disarmCut() {
  gadget::clearRequestFaults();
  gadget::setRequestHook(nullptr);
  gadget::setRandomFaults(0, 0.0);
}
