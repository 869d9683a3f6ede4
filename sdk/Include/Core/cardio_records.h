#pragma once

// The records the cardio processor reports, shared with the client's cardio classifier.
namespace kestrel::cardio {

// The heart metrics after one PPG block.
struct CardioMetrics {
  // Beats per minute: 60 / mean of the accepted intervals of the last 15 s.
  float heartRate = 0.0F;
  // modeAmplitude / (2 × modeRR × variation range in seconds).
  float stressIndex = 0.0F;
  // modeAmplitude × modeRR / (5 × sdnn).
  float kaplanIndex = 0.0F;
  // Mean interval weighted by the relative frequency of each interval's bin.
  float histogramMeanRR = 0.0F;
  // Sample standard deviation of the window's intervals (NaN for one interval).
  float sdnn = 0.0F;
  // Centre of the most populated bin.
  float modeRR = 0.0F;
  // Share of the window's intervals in that bin.
  float modeAmplitude = 0.0F;
  // Maximum − minimum of the main cluster.
  float variationRange = 0.0F;
  // sdnn / histogramMeanRR × 100.
  float variationCoefficient = 0.0F;
  // Share of successive window intervals differing by more than 0.05 s.
  float pnn50 = 0.0F;
  // Largest main-cluster maximum ever seen − smallest minimum ever seen.
  float totalVariationRange = 0.0F;
  // pNN50 over every accepted interval of the handler's life.
  float sessionPnn50 = 0.0F;
  // The most recent interval failed the artefact test.
  bool artifacted = false;
};

// The client's record of the cardio indexes (the averaged values).
struct CardioData {
  float heartRate = 0.0F;
  float stressIndex = 0.0F;
  float kaplanIndex = 0.0F;
  bool artifacted = false;
};

}  // namespace kestrel::cardio
