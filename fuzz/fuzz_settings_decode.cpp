// Any bytes as a settings file: decode either refuses them (the defaults) or gives a value that encodes
// to JSON which decodes to the same value again.
#include "FuzzCheck.h"
#include "calibration/SettingsStore.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<PersistedSettings> decoded = SettingsStore::decode(bytes);
    if (!decoded)
        return 0;
    // decode accepts finite numbers only, so its values can always be written.
    const std::optional<QByteArray> encoded = SettingsStore::encode(*decoded);
    FUZZ_CHECK(encoded);
    QJsonParseError error;
    FUZZ_CHECK(QJsonDocument::fromJson(*encoded, &error).isObject());
    const std::optional<PersistedSettings> again = SettingsStore::decode(*encoded);
    FUZZ_CHECK(again);
    FUZZ_CHECK(*again == *decoded);
    return 0;
}
