// The results of a session's calibrations: the individual indexes or the failure, the
// feedback bands' baselines and the low-signal watch.
#include <gtest/gtest.h>

#include "app/bloc/device/calibration_results.h"

namespace lumaro::test {
namespace {

// Builds a complete sample, one entry for each of the three bands; a sample lacking a band is not
// counted.
std::vector<FeedbackData> bands(double alpha, double beta, double theta) {
  return {{FeedbackDataType::alpha, alpha}, {FeedbackDataType::beta, beta}, {FeedbackDataType::theta, theta}};
}

TEST(CalibrationResultsTest, ASuccessAfterAFailureClearsTheFailureAndAnUnknownReasonIsTheGeneralOne) {
  const struct {
    FailReason reason;
    FailReason kept;
  } cases[] = {{FailReason::None, FailReason::TooManyArtifacts},
               {FailReason::TooManyArtifacts, FailReason::TooManyArtifacts},
               {FailReason::PeakIsABorder, FailReason::PeakIsABorder}};
  for (const auto& c : cases) {
    CalibrationResults results;
    // A failure reported with None must still be recognisable as one, so it is kept as
    // TooManyArtifacts.
    results.failed(c.reason);
    EXPECT_TRUE(results.isCalibrationFailed());
    EXPECT_EQ(results.failReason(), c.kept) << static_cast<int>(c.reason);
    results.succeeded(10.2, 10.8, 0.75);
    EXPECT_FALSE(results.isCalibrationFailed());
    EXPECT_EQ(results.failReason(), FailReason::None);
  }
}

TEST(CalibrationResultsTest, TheIndexesAreClearedInTheirParts) {
  CalibrationResults results;
  // The arguments are the iaf, the iapf and the normalized power, in that order, as the checks
  // below read them back.
  results.succeeded(10.2, 10.8, 0.75);
  results.clearIapf();
  EXPECT_EQ(results.iapf(), 0);
  EXPECT_EQ(results.iaf(), 10.2);
  results.clearNormalizedPower();
  EXPECT_EQ(results.individualNormalizedPower(), 0);
  EXPECT_EQ(results.iaf(), 10.2);
  results.succeeded(10.2, 10.8, 0.75);
  // Clearing the iaf takes the normalized power with it but leaves the iapf, while the two clears
  // above touch just their own value.
  results.clearIaf();
  EXPECT_EQ(results.iaf(), 0);
  EXPECT_EQ(results.individualNormalizedPower(), 0);
  EXPECT_EQ(results.iapf(), 10.8);
}

TEST(CalibrationResultsTest, FeedbackBaselinesAreTheMeansSinceTheLastCalculation) {
  CalibrationResults results;
  EXPECT_FALSE(results.takeFeedbackBaselines()) << "no samples yet";
  EXPECT_FALSE(results.alphaBaseline());

  EXPECT_FALSE(results.addFeedback({{FeedbackDataType::alpha, 1}, {FeedbackDataType::beta, 2}}))
      << "a sample without theta is dropped";
  const auto kept = results.addFeedback({{FeedbackDataType::alpha, 1},
                                         {FeedbackDataType::alpha, 9},
                                         {FeedbackDataType::beta, 2},
                                         {FeedbackDataType::theta, 3}});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->alpha, 1) << "the first entry of a band counts";
  results.addFeedback(bands(3, 4, 5));
  EXPECT_EQ(results.feedbackSamples(), 2u);
  // The means over the two complete samples are (1+3)/2 = 2 for alpha, (2+4)/2 = 3 for beta and
  // (3+5)/2 = 4 for theta. The dropped sample would have changed alpha and beta.
  ASSERT_TRUE(results.takeFeedbackBaselines());
  EXPECT_EQ(results.alphaBaseline(), 2);
  EXPECT_EQ(results.betaBaseline(), 3);
  EXPECT_EQ(results.thetaBaseline(), 4);

  EXPECT_FALSE(results.takeFeedbackBaselines()) << "the samples went with the calculation";
  EXPECT_EQ(results.alphaBaseline(), 2) << "and the baselines stay";
}

TEST(CalibrationResultsTest, LowSignalTurnsOnAt40ArtifactSamplesAndOffWhenTheCountIsBackAtZero) {
  CalibrationResults results;
  // addArtifacts returns an optional that is filled only when the low-signal state changes, so
  // EXPECT_FALSE here means "no change", not "signal is fine".
  for (int i = 0; i < 39; ++i) EXPECT_FALSE(results.addArtifacts(true)) << i;
  EXPECT_EQ(results.addArtifacts(true), std::optional<bool>(true));
  EXPECT_FALSE(results.addArtifacts(true)) << "no change, nothing to report";
  EXPECT_EQ(results.lowSignalCount(), 40) << "the count stops at 40";
  // Going from 40 down to 1 keeps the signal low. The gap between the two thresholds stops it from
  // flickering when samples alternate.
  for (int i = 0; i < 39; ++i) EXPECT_FALSE(results.addArtifacts(false)) << i;
  EXPECT_TRUE(results.eegLow());
  // A filled optional holding false: the change to a good signal is reported once.
  EXPECT_EQ(results.addArtifacts(false), std::optional<bool>(false));
  EXPECT_FALSE(results.addArtifacts(false));
  EXPECT_EQ(results.lowSignalCount(), 0) << "and does not go below 0";

  // If the reset kept these 20, the signal would turn low at the 20th sample of the next loop.
  for (int i = 0; i < 20; ++i) results.addArtifacts(true);
  results.resetSignalWatch();
  for (int i = 0; i < 39; ++i) EXPECT_FALSE(results.addArtifacts(true));
  EXPECT_EQ(results.addArtifacts(true), std::optional<bool>(true)) << "counted again from zero";
}

}  // namespace
}  // namespace lumaro::test
