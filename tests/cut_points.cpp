#include "cut_points.h"

#include <algorithm>
#include <cstdlib>
#include <random>

std::vector<int> cutPoints(int requests, uint32_t seed) {
  const char* asked = std::getenv("LORIKEET_CUT_CELLS");
  const int budget = asked ? std::max(std::atoi(asked), 40) : 90;
  std::vector<int> points;
  std::mt19937 random(seed);
  const int middle = std::max(requests - 40, 1);
  for (int k = 0; k <= requests; ++k) {
    bool end = k < 20 || k > requests - 20;
    if (requests <= budget || end || static_cast<int>(random() % middle) < budget - 40) points.push_back(k);
  }
  return points;
}
