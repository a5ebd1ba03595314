// Fuzzes the dump decoder. Input: two bytes choosing the caller's buffer size,
// then the stored text. The buffer is allocated at exactly that size, so
// AddressSanitizer reports any write past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "quellor_dal/DB_Status.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 2)
        return 0;
    unsigned long const buffer_size = (data[0] | data[1] << 8) % 2048;
    std::string const text(reinterpret_cast<char const*>(data + 2), size - 2);

    std::unique_ptr<unsigned char[]> buffer(new unsigned char[buffer_size]);
    for (unsigned long i = 0; i < buffer_size; ++i)
        buffer[i] = 0xAA;
    unsigned long length = 0xdeadbeef;
    Check(DALRestoreNulStrCode(text, buffer.get(), buffer_size, &length) == DAL_OK);
    // One byte for each group of up to three characters, whatever fits.
    Check(length == (text.size() + 2) / 3);
    for (unsigned long i = length; i < buffer_size; ++i)
        Check(buffer[i] == 0);

    // The encoder's text form decodes to the same bytes (254 reads as 0).
    std::vector<unsigned char> bytes(text.begin(), text.end());
    std::string encoded;
    Check(DALChangeNulStrCode(bytes.data(), bytes.size(), encoded) == DAL_OK);
    Check(encoded.size() == 3 * bytes.size());
    std::vector<unsigned char> back(bytes.size());
    Check(DALRestoreNulStrCode(encoded, back.data(), back.size(), &length) == DAL_OK);
    Check(length == bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        Check(back[i] == (bytes[i] == 254 ? 0 : bytes[i]));
    return 0;
}
