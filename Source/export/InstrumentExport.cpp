/*
 * Builds one instrument file from a complete matrix of captured cells, in two passes over the
 * audio. The first pass renders the cells to learn their lengths, the widest channel count and the
 * loudest sample, from which one gain for the whole instrument follows. The second happens inside
 * the writer, which pulls PCM through a callable source that renders the cells again, so the
 * instrument is never held in memory as a whole. The instrument description ties the steps
 * together: each one fills in part of it, and it must be complete before the writer starts. A
 * condition that cannot be met ends the export with an exception carrying the message.
 */
#include "export/InstrumentExport.h"

#include "analysis/Resampler.h"
#include "export/FileNameTokens.h"

#include <cmath>
#include <stdexcept>

namespace tanvo::exportfiles
{
namespace
{
namespace qvi = morvel::qvi;

[[noreturn]] void refuse (const std::string& text)
{
    throw std::runtime_error (text);
}

/** The plan's format as the messages name it. */
std::string formatOf (const InstrumentExportPlan& plan)
{
    return qvi::formatName (plan.qvm);
}

// Infinity passes this test and NaN fails it, so the caller checks for finiteness first.
bool isWholeNumber (double value) noexcept
{
    return std::floor (value) == value;
}

// A buffer without samples counts as finite; the caller has to rule out empty audio separately.
bool isFiniteAudio (const juce::AudioBuffer<float>& audio)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const auto* data = audio.getReadPointer (ch);

        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (data[i]))
                return false;
    }

    return true;
}

/** The next free name of an instrument file: name + extension, then name2, name3 ... */
juce::File nextFreeInstrumentFile (const juce::File& folder, const juce::String& name, const juce::String& extension)
{
    auto target = childOfFolder (folder, nameWithSuffix (name, extension));

    if (! isNameTaken (target))
        return target;

    // The same numbering as juce::File::getNonexistentChildFile, placed with childOfFolder.
    auto prefix = name;
    // The first numbered name gets 2, because the number is raised before it is used.
    int number = 1;
    bool brackets = false;

    if (prefix.trim().endsWithChar (')'))
    {
        brackets = true;
        const auto open = prefix.lastIndexOfChar ('(');
        const auto close = prefix.lastIndexOfChar (')');

        // A name that already ends in a bracketed number goes on counting from it: "Pad (3)" gives
        // the prefix "Pad " and 3, so "Pad (4)" is tried next. With other text in the brackets the
        // whole name stays as the prefix: "Pad (x)" becomes "Pad (x)(2)".
        if (open > 0 && close > open && prefix.substring (open + 1, close).containsOnly ("0123456789"))
        {
            number = prefix.substring (open + 1, close).getIntValue();
            prefix = prefix.substring (0, open);
        }
    }

    do
    {
        const auto numbered = brackets ? "(" + juce::String (++number) + ")" : juce::String (++number);

        // One byte is kept for the separator a shortened prefix may need.
        auto candidate = limitUtf8Bytes (prefix, maxFileNameBytes - 1 - (int) (numbered + extension).getNumBytesAsUTF8());

        // Keeps the number apart from a name ending in a digit: "Pad 7" becomes "Pad 7_2", not
        // "Pad 72". The shortened text is tested, not the prefix, since the cut itself can leave a
        // digit at the end. It is made afresh from the prefix each round, so separators do not
        // pile up.
        if (! brackets && juce::CharacterFunctions::isDigit (candidate.getLastCharacter()))
            candidate << '_';

        target = childOfFolder (folder, candidate + numbered + extension);
    }
    while (isNameTaken (target));

    return target;
}

/** The instrument's identity, names, matrix and rate; its cells and microphones come later. */
qvi::InstrumentDescription describeInstrument (const InstrumentExportPlan& plan, const std::vector<ExportCellSnapshot>& cells,
                                               const juce::String& name)
{
    qvi::InstrumentDescription description;
    description.identity1 = qvi::drawRandomId();
    description.identity2 = qvi::drawRandomId();
    description.text1 = name.toStdString();
    description.text2 = description.text1;
    description.text3.clear();
    description.velocityLayers = (std::uint8_t) plan.layers;
    description.roundRobins = (std::uint8_t) plan.roundRobins;

    // Without a chosen rate the first cell sets it, and measureInstrumentPeak later refuses cells
    // that differ.
    const double rate = plan.exportRate > 0.0 ? plan.exportRate : cells.front().sampleRate;

    // The description stores the rate as an integer, so a fractional one such as 44100.5 is
    // refused here rather than truncated by the cast below.
    if (! std::isfinite (rate) || rate < 8000.0 || rate > 384000.0 || ! isWholeNumber (rate))
        refuse ("Choose a supported export sample rate.");

    description.sampleRate = (std::uint32_t) rate;
    return description;
}

/** The slots a QVM keeps apart, in slot order, and their channels in all. */
struct MicrophoneSelection
{
    // Runs parallel to the description's microphones: the same position in both means the same
    // slot.
    std::vector<int> slots;
    int channels = 0;
};

/** Every enabled slot with audio in some cell becomes a microphone of the QVM; each must have
    the same mono or stereo layout in every cell. */
MicrophoneSelection collectMicrophones (const InstrumentExportPlan& plan, const std::vector<ExportCellSnapshot>& cells,
                                        qvi::InstrumentDescription& description)
{
    MicrophoneSelection selection;

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        const auto& slot = plan.slots[(size_t) s];

        if (! slot.enabled)
            continue;

        // A slot that is silent in the whole matrix is left out; one that has audio in only some
        // cells is refused further down.
        bool present = false;

        for (const auto& cell : cells)
            present = present || cell.channelCount[(size_t) s] > 0;

        if (! present)
            continue;

        // The first cell's layout is the reference the others are compared with. Zero here means
        // that the audio found above sits in a later cell.
        const auto count = cells.front().channelCount[(size_t) s];

        if (count < 1)
            refuse ("QVM requires every enabled microphone in every cell.");

        if (count > 2)
            refuse ("QVM microphones must be mono or stereo.");

        for (const auto& cell : cells)
            if (cell.channelCount[(size_t) s] != count)
                refuse ("QVM requires identical microphone layouts in every cell.");

        qvi::Microphone microphone;
        microphone.name = slot.name.isNotEmpty() ? slot.name.toStdString() : ("Mic " + juce::String (s + 1)).toStdString();
        microphone.channels = (std::uint8_t) count;
        // Stored in thousandths of a decibel: -6.5 dB becomes -6500.
        microphone.gain = (std::int32_t) std::lround ((double) slot.outputGainDb.load() * 1000.0);
        microphone.secondMixParameter = 0;
        microphone.flag1 = slot.polarityInverted;
        microphone.flag2 = slot.muted;
        description.microphones.push_back (std::move (microphone));

        selection.slots.push_back (s);
        selection.channels += count;
    }

    if (selection.slots.empty())
        refuse ("QVM requires at least one enabled microphone.");

    return selection;
}

/** Refuses an instrument whose rendered cells would take more than 1 GiB. */
void checkRenderedSize (const InstrumentExportPlan& plan, const std::vector<ExportCellSnapshot>& cells, double rate,
                        double channelsPerFrame)
{
    // Worked out from the sample counts alone, before anything is rendered, and in floating point
    // so that large products cannot wrap round. Ten seconds at 44100 Hz exported at 48000 Hz are
    // 480000 frames; with two channels of 4-byte samples that adds 3840000 bytes.
    double estimate = 0.0;

    for (const auto& cell : cells)
    {
        // Has to come before the division by this rate below.
        if (! isResamplerRate (cell.sampleRate))
            refuse ("Unsupported source sample rate.");

        const double frames = std::round (rate * cell.audio.getNumSamples() / cell.sampleRate);
        estimate += channelsPerFrame * juce::jmax (frames, 1.0) * 4.0;
    }

    if (! std::isfinite (estimate) || estimate > (double) oneGiB)
        refuse (formatOf (plan) + " exceeds the supported rendered memory limit.");
}

/** One cell as the instrument holds it, at the instrument's rate. */
juce::AudioBuffer<float> renderCell (const InstrumentExportPlan& plan, const MicrophoneSelection& microphones,
                                     const ExportCellSnapshot& cell, double rate)
{
    // Both passes go through here with the same arguments, which keeps the frame counts entered in
    // the description valid for the audio delivered later.
    return resampleBuffer (renderInstrumentCell (plan.qvm, microphones.channels, microphones.slots, cell), cell.sampleRate, rate);
}

/** Renders every cell once to enter its length in the description and find the loudest sample;
    sets the description's channel count. */
float measureInstrumentPeak (const InstrumentExportPlan& plan, const std::vector<ExportCellSnapshot>& cells,
                             const MicrophoneSelection& microphones, qvi::InstrumentDescription& description)
{
    const auto rate = (double) description.sampleRate;
    int channels = 1;
    float peak = 0.0f;
    std::uint64_t totalFrames = 0;

    for (const auto& cell : cells)
    {
        if (plan.cancelQuery != nullptr && plan.cancelQuery())
            refuse (formatOf (plan) + " export cancelled.");

        // With no rate chosen, nothing is converted. The exact comparison works because the
        // instrument's rate is a whole number that a double holds exactly.
        if (plan.exportRate <= 0.0 && cell.sampleRate != rate)
            refuse ("Sources have different rates. Choose one " + formatOf (plan) + " export sample rate.");

        const auto rendered = renderCell (plan, microphones, cell, rate);

        // Must precede the finiteness test, which an empty buffer would pass.
        if (rendered.getNumSamples() < 1 || rendered.getNumChannels() < 1)
            refuse ("Every " + formatOf (plan) + " cell needs an audible slot selected for MIX.");

        if (! isFiniteAudio (rendered))
            refuse ("MIX contains non-finite audio.");

        channels = juce::jmax (channels, rendered.getNumChannels());
        // Entries are added in the order of the cells vector, the same order by which
        // RenderedCellSource looks up a cell index.
        description.cells.push_back ({ (std::uint8_t) cell.column, (std::uint8_t) cell.row, (std::uint64_t) rendered.getNumSamples(), 0 });
        totalFrames += (std::uint64_t) rendered.getNumSamples();
        // One peak across all cells and channels, so that the gain made from it leaves the balance
        // between cells as it was.
        peak = juce::jmax (peak, rendered.getMagnitude (0, rendered.getNumSamples()));
    }

    description.channels = (std::uint8_t) juce::jmin (channels, 255);

    // Checks the measured lengths, with the widest channel count applied to all cells, because
    // narrower ones are filled up to that width when written.
    if ((double) channels * (double) totalFrames * 4.0 > (double) oneGiB)
        refuse (formatOf (plan) + " exceeds the supported decoded memory limit.");

    return peak;
}

/** The gain that brings the peak to -0.1 dBFS (1 when it is below); a QVM records the reduction
    in its header, within the headroom the format has. */
float planInstrumentGain (float peak, bool qvm, qvi::InstrumentDescription& description)
{
    // A silent instrument has peak 0 and takes the branch with gain 1, so there is no division by
    // zero.
    const float gain = peak > exportPeakCeiling ? exportPeakCeiling / peak : 1.0f;

    if (qvm && gain < 1.0f)
    {
        // This gain equals a reduction of 96 dB, the same bound as the 96000000 below.
        if (gain < std::pow (10.0f, -4.8f))
            refuse ("QVM source exceeds supported PCM headroom.");

        // The reduction is recorded as a positive number of millionths of a decibel. A peak of 2.0
        // is about 6.02 dB over full scale, so reaching -0.1 dBFS takes about 6.12 dB, stored as
        // roughly 6120600.
        const auto millionths = std::llround (-20.0 * std::log10 ((double) gain) * 1000000.0);
        description.pcmGain = (std::uint32_t) juce::jlimit<long long> (0, 96000000, millionths);
    }

    return gain;
}

/** The writer's audio source: renders a cell again when the writer first asks for it (the writer
    asks in order, so one cell is kept at a time) and hands out its frames as 24-bit PCM. */
class RenderedCellSource
{
public:
    // Keeps references to all but the gain, so the plan, cells, selection and description must
    // outlive the source.
    RenderedCellSource (const InstrumentExportPlan& p, const std::vector<ExportCellSnapshot>& c, const MicrophoneSelection& m,
                        const qvi::InstrumentDescription& d, float g)
        : plan (p), cells (c), microphones (m), description (d), gain (g)
    {
    }

    void operator() (std::uint64_t cell, std::uint64_t firstFrame, std::uint32_t frameCount, std::int32_t* output)
    {
        // Asked on each request for frames, so a cancel takes effect in the middle of a cell too.
        if (plan.cancelQuery != nullptr && plan.cancelQuery())
            refuse (formatOf (plan) + " export cancelled.");

        if (cell >= cells.size())
            refuse ("Invalid QVM source channels.");

        // Going back to an earlier cell would still give the right audio, at the cost of rendering
        // it again.
        if ((int) cell != cachedCell)
        {
            cached = renderCell (plan, microphones, cells[(size_t) cell], (double) description.sampleRate);
            cached.applyGain (gain);
            // Set last: if rendering throws, the index still belongs to the audio held in the
            // cache.
            cachedCell = (int) cell;
        }

        const int sourceChannels = cached.getNumChannels();
        const auto sourceFrames = (std::uint64_t) cached.getNumSamples();

        // The output is interleaved, with all channels of one frame before the next frame. Frames
        // past the cell's end are written as zeros.
        for (std::uint32_t f = 0; f < frameCount; ++f)
        {
            const auto frame = firstFrame + f;

            for (int c = 0; c < (int) description.channels; ++c)
            {
                // A cell with fewer channels repeats its last one: for a mono cell in a stereo
                // instrument, channel 1 also reads channel 0. With no channels at all the index is
                // -1 and the sample is 0.
                const int from = juce::jmin (c, sourceChannels - 1);
                *output++ = (from >= 0 && frame < sourceFrames) ? floatToPcm24 (cached.getSample (from, (int) frame)) : 0;
            }
        }
    }

private:
    const InstrumentExportPlan& plan;
    const std::vector<ExportCellSnapshot>& cells;
    const MicrophoneSelection& microphones;
    const qvi::InstrumentDescription& description;
    const float gain;
    // -1 matches no cell, so the first request renders.
    int cachedCell = -1;
    juce::AudioBuffer<float> cached;
};
} // namespace

//==============================================================================
InstrumentExport writeInstrument (const InstrumentExportPlan& plan, const std::vector<ExportCellSnapshot>& cells,
                                  const qvi::WrappingKey& key)
{
    if (plan.cancelQuery != nullptr && plan.cancelQuery())
        refuse (formatOf (plan) + " export cancelled.");

    // 4 layers with 3 round robins need 12 cells.
    if ((int) cells.size() != plan.layers * plan.roundRobins)
        refuse (formatOf (plan) + " requires a complete VV x RR matrix.");

    // Trimmed again because removing illegal characters can expose a blank: "/ Pad" turns into "
    // Pad" first.
    auto name = juce::File::createLegalFileName (plan.instrumentName.trim()).trim();

    if (name.isEmpty())
        name = "articulation";

    auto description = describeInstrument (plan, cells, name);
    MicrophoneSelection microphones;

    // Otherwise the selection stays empty with 0 channels, and is passed to the renderer like
    // that.
    if (plan.qvm)
        microphones = collectMicrophones (plan, cells, description);

    description.velocityZones = makeVelocityZones (plan.layers);
    // Comes before the measuring pass so that an oversized instrument is refused without rendering
    // it. Outside QVM the estimate assumes two channels.
    checkRenderedSize (plan, cells, (double) description.sampleRate, plan.qvm ? (double) microphones.channels : 2.0);

    const auto peak = measureInstrumentPeak (plan, cells, microphones, description);
    const auto gain = planInstrumentGain (peak, plan.qvm, description);
    const auto extension = plan.qvm ? ".qvm" : ".qvi";
    const auto target = nextFreeInstrumentFile (plan.destination, name, extension);

    // Created only now, since it reads the channel count set by the measuring pass and needs the
    // final gain. The writer gets it through std::ref, so this one object and its cached cell are
    // used instead of a copy.
    RenderedCellSource source (plan, cells, microphones, description, gain);

    qvi::WriteLimits limits;
    limits.maxFileSize = 2147483648ull;
    limits.maxDecodedSize = oneGiB;
    limits.maxSecondsPerCell = 600;

    // Another export of the same name that publishes first leaves this one the next free name.
    const auto published = qvi::writeQviInstrument (target, description, std::ref (source), limits, plan.cancelQuery, key,
                                                    [&] { return nextFreeInstrumentFile (plan.destination, name, extension); });
    // The returned file is the one the writer reports, which can differ from the target chosen
    // above when that name was taken meanwhile.
    return { published, gain };
}
} // namespace tanvo::exportfiles
