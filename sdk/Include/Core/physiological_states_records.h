#pragma once

// The records of the physiological-states processor, shared with the client's classifier.
namespace kestrel::physiological_states {

// Six state weights (summing to 1 over a period with steps) and the period's
// two artifact flags.
struct PhysiologicalStates {
  float raisedAlpha = 0.0F;
  float raisedAlphaMixed = 0.0F;
  float neutral = 0.0F;
  float raisedBetaAlpha = 0.0F;
  float highBetaAlpha = 0.0F;
  float cardioStress = 0.0F;
  bool eegArtifacts = false;
  bool cardioArtifacts = false;
};

// The calibration's medians.
struct Baselines {
  float alpha = 0.0F;
  float beta = 0.0F;
  float alphaSubBandRatio = 0.0F;
  float betaSubBandRatio = 0.0F;
  float betaAlphaRatio = 0.0F;
};

}  // namespace kestrel::physiological_states
