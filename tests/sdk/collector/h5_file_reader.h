#pragma once

// Reads recording files back through HDF5's C interface, independently of the
// classes that wrote them.
#include <hdf5.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumaro::test {

// One member of a compound type as stored in the file.
struct H5Member {
  std::string name;
  std::size_t offset;
  hid_t type;  // a predefined file type it must equal
};

class H5FileReader {
 public:
  explicit H5FileReader(const std::filesystem::path& path)
      : file_(H5Fopen(path.string().c_str(), H5F_ACC_RDONLY, H5P_DEFAULT)) {}
  ~H5FileReader() {
    if (file_ >= 0) {
      H5Fclose(file_);
    }
  }
  H5FileReader(const H5FileReader&) = delete;
  H5FileReader& operator=(const H5FileReader&) = delete;

  bool IsOpen() const { return file_ >= 0; }
  hid_t File() const { return file_; }
  bool HasObject(const std::string& name) const { return H5Lexists(file_, name.c_str(), H5P_DEFAULT) > 0; }
  bool HasRootAttribute(const std::string& name) const { return H5Aexists(file_, name.c_str()) > 0; }

  // How many records a dataset holds; 0 when there is no such dataset.
  std::size_t RecordCount(const std::string& dataset) const {
    if (!HasObject(dataset)) {
      return 0;
    }
    const hid_t d = H5Dopen2(file_, dataset.c_str(), H5P_DEFAULT);
    const hid_t space = H5Dget_space(d);
    const hssize_t count = H5Sget_simple_extent_npoints(space);
    H5Sclose(space);
    H5Dclose(d);
    return count > 0 ? static_cast<std::size_t>(count) : 0;
  }

  // The records of a dataset as raw bytes in its own (file) compound type.
  template <class Record>
  std::vector<Record> Records(const std::string& dataset) const {
    const hid_t d = H5Dopen2(file_, dataset.c_str(), H5P_DEFAULT);
    const hid_t type = H5Dget_type(d);
    const hid_t space = H5Dget_space(d);
    std::vector<Record> records(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)));
    if (!records.empty()) {
      H5Dread(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, records.data());
    }
    H5Sclose(space);
    H5Tclose(type);
    H5Dclose(d);
    return records;
  }

  // Size, member names, offsets and types of a dataset's compound type.
  ::testing::AssertionResult HasCompound(const std::string& dataset, std::size_t size,
                                         const std::vector<H5Member>& members) const {
    const hid_t d = H5Dopen2(file_, dataset.c_str(), H5P_DEFAULT);
    if (d < 0) {
      return ::testing::AssertionFailure() << "no dataset " << dataset;
    }
    const hid_t type = H5Dget_type(d);
    auto result = ::testing::AssertionSuccess();
    if (H5Tget_class(type) != H5T_COMPOUND || H5Tget_size(type) != size ||
        H5Tget_nmembers(type) != static_cast<int>(members.size())) {
      result = ::testing::AssertionFailure()
               << dataset << ": size " << H5Tget_size(type) << ", " << H5Tget_nmembers(type) << " members";
    } else {
      for (unsigned i = 0; i < members.size(); ++i) {
        char* name = H5Tget_member_name(type, i);
        const hid_t memberType = H5Tget_member_type(type, i);
        const bool same = members[i].name == name && members[i].offset == H5Tget_member_offset(type, i) &&
                          H5Tequal(memberType, members[i].type) > 0;
        if (!same) {
          result = ::testing::AssertionFailure()
                   << dataset << " member " << i << " is " << name << " at " << H5Tget_member_offset(type, i);
        }
        H5free_memory(name);
        H5Tclose(memberType);
      }
    }
    H5Tclose(type);
    H5Dclose(d);
    return result;
  }

  // Chunk length, current and maximum size of a one-dimensional dataset;
  // nullopt unless it is chunked without filters.
  struct Shape {
    hsize_t chunk, size, maximum;
  };
  std::optional<Shape> ShapeOf(const std::string& dataset) const {
    const hid_t d = H5Dopen2(file_, dataset.c_str(), H5P_DEFAULT);
    const hid_t plist = H5Dget_create_plist(d);
    const hid_t space = H5Dget_space(d);
    std::optional<Shape> shape;
    Shape s{};
    if (H5Pget_layout(plist) == H5D_CHUNKED && H5Pget_nfilters(plist) == 0 && H5Pget_chunk(plist, 1, &s.chunk) == 1 &&
        H5Sget_simple_extent_dims(space, &s.size, &s.maximum) == 1) {
      shape = s;
    }
    H5Sclose(space);
    H5Pclose(plist);
    H5Dclose(d);
    return shape;
  }

  // A scalar, null-terminated, ASCII variable-length string attribute; nullopt
  // when the attribute has another form.
  std::optional<std::string> TextAttribute(const std::string& object, const std::string& name) const {
    const hid_t a = H5Aopen_by_name(file_, object.c_str(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT);
    const hid_t type = H5Aget_type(a);
    const hid_t space = H5Aget_space(a);
    std::optional<std::string> text;
    if (IsVariableAsciiText(type) && H5Sget_simple_extent_type(space) == H5S_SCALAR) {
      char* value = nullptr;
      const hid_t memoryType = H5Tcopy(H5T_C_S1);
      H5Tset_size(memoryType, H5T_VARIABLE);
      H5Aread(a, memoryType, &value);
      text = value ? value : "";
      H5free_memory(value);
      H5Tclose(memoryType);
    }
    H5Sclose(space);
    H5Tclose(type);
    H5Aclose(a);
    return text;
  }

  // A scalar 64-bit signed little-endian attribute; nullopt for another form.
  std::optional<std::int64_t> Int64Attribute(const std::string& object, const std::string& name) const {
    const hid_t a = H5Aopen_by_name(file_, object.c_str(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT);
    const hid_t type = H5Aget_type(a);
    const hid_t space = H5Aget_space(a);
    std::optional<std::int64_t> value;
    if (H5Tequal(type, H5T_STD_I64LE) > 0 && H5Sget_simple_extent_type(space) == H5S_SCALAR) {
      std::int64_t v = 0;
      H5Aread(a, H5T_NATIVE_INT64, &v);
      value = v;
    }
    H5Sclose(space);
    H5Tclose(type);
    H5Aclose(a);
    return value;
  }

  // The root attribute "FileDeviceInfo" when it is a one-dimensional array of
  // variable-length ASCII strings.
  std::optional<std::vector<std::string>> DeviceInfo() const {
    const hid_t a = H5Aopen(file_, "FileDeviceInfo", H5P_DEFAULT);
    const hid_t type = H5Aget_type(a);
    const hid_t space = H5Aget_space(a);
    std::optional<std::vector<std::string>> texts;
    hsize_t count = 0;
    if (IsVariableAsciiText(type) && H5Sget_simple_extent_ndims(space) == 1 &&
        H5Sget_simple_extent_dims(space, &count, nullptr) == 1) {
      std::vector<char*> values(count, nullptr);
      const hid_t memoryType = H5Tcopy(H5T_C_S1);
      H5Tset_size(memoryType, H5T_VARIABLE);
      H5Aread(a, memoryType, values.data());
      texts.emplace();
      for (char* value : values) {
        texts->push_back(value ? value : "");
        H5free_memory(value);
      }
      H5Tclose(memoryType);
    }
    H5Sclose(space);
    H5Tclose(type);
    H5Aclose(a);
    return texts;
  }

 private:
  static bool IsVariableAsciiText(hid_t type) {
    return H5Tget_class(type) == H5T_STRING && H5Tis_variable_str(type) > 0 && H5Tget_cset(type) == H5T_CSET_ASCII &&
           H5Tget_strpad(type) == H5T_STR_NULLTERM;
  }

  hid_t file_;
};

}  // namespace lumaro::test
