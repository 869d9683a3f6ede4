/*
 * Ties the four streams of a recording to one HDF5 file, opened once through the EEG stream, and
 * writes three texts as an attribute of that file's root group.
 */
#include "Source/Collector/session_streams.h"

#include <spdlog/logger.h>

namespace kestrel::utils {

// eeg must stay declared before the other streams: members are constructed in declaration order,
// and eeg.File() supplies the file they share.
SessionStreams::SessionStreams(const std::filesystem::path& path, FileIOOperation operation)
    : eeg(path, operation),
      ppg(path, operation, eeg.File()),
      accelerometer(path, operation, eeg.File()),
      gyroscope(path, operation, eeg.File()) {}

void SessionStreams::WriteDeviceInfo(const std::string& first, const std::string& second, const std::string& third) {
  if (!eeg.HasFile("Device information")) {
    return;
  }
  SilenceHdf5Errors();
  try {
    const H5::StrType text = VariableStringType();
    const hsize_t count = 3;
    H5::DataSpace space(1, &count);
    H5::Group root = eeg.File()->openGroup("/");
    H5::Attribute attribute = root.createAttribute("FileDeviceInfo", text, space);
    const char* values[3] = {first.c_str(), second.c_str(), third.c_str()};
    attribute.write(text, values);
  } catch (const H5::Exception& e) {
    eeg.Logger().error("Failed to create file attributes: [{}]: {}", eeg.Path().string(), Hdf5Failure(e));
  }
}

}  // namespace kestrel::utils
