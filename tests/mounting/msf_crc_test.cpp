#include <gtest/gtest.h>

#include "mounting/cd_geometry.h"
#include "mounting/pack_crc.h"

namespace {

TEST(LbaToMsf, AddsThePregapAndWrapsBelowIt) {
  struct Case {
    std::int32_t lba;
    Msf msf;
  } cases[] = {{0, {0, 2, 0}},    {-150, {0, 0, 0}},    {74, {0, 2, 74}},     {75, {0, 3, 0}},
               {4350, {1, 0, 0}}, {333000, {74, 2, 0}}, {-151, {99, 59, 74}}, {-1, {0, 1, 74}}};
  for (const auto& c : cases) EXPECT_EQ(LbaToMsf(c.lba), c.msf) << c.lba;
}

TEST(PackCrc, IsCrc16GsmStoredBigEndian) {
  const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc16Gsm(digits, sizeof digits), 0xCE3C);
  std::uint8_t pack[18] = {0x80, 0, 0, 0, 'A', 'B', 0, 'C', 0, 0, 0, 0, 0, 0, 0, 0, 0xEE, 0xEE};
  PackCrc(pack);
  const std::uint16_t crc = Crc16Gsm(pack, 16);
  EXPECT_EQ(pack[16], crc >> 8);
  EXPECT_EQ(pack[17], crc & 0xFF);
}

}  // namespace
