// Fuzz target: text lines of the channel-folder log files (and of the recorder's settings file),
// fed line by line to the sentence parser the way the list scan and the log reader use it.
// Built alone for libFuzzer; a gtest includes this file with DIDO_FUZZ_NO_ENTRY.

#include "channel/gps_log_parser.h"
#include "channel/recorder_settings.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

int GpsSentenceFuzzOne(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CGpsLogParser scan, reader;
    CRecorderSettings settings;
    settings.AllocChannelArrays(size > 0 ? data[0] % 8 : 0);
    uint32_t tag = 0;
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        scan.ParseDrl3(line);
        scan.IsTimedDrlLine(line);
        if (reader.ParseSentence(line, ++tag) == 0)
            reader.ParseDrl(line, tag);
        settings.ApplyLine(std::string(line));
        start = end + 1;
    }
    (void)scan.m_drl3Fields[CGpsLogParser::D3_TEXT1].GetTextFromUtf8();
    (void)reader.m_drl3Fields[CGpsLogParser::D3_TEXT2].GetTextFromUtf8();
    return 0;
}

#ifndef DIDO_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return GpsSentenceFuzzOne(data, size);
}
#endif
