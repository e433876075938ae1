#include "analysis/StemLeadPass.h"
#include "analysis/ParallelTasks.h"
#include "analysis/StemOnsetLevels.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace tanvo::analysis
{
namespace
{
/** How far the decoder has come: the frames below decodedUpTo are final. The passes that follow
    it wait here for more. */
class DecodedFrames
{
public:
    void publish (juce::int64 upTo)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            frames = upTo;
        }

        moved.notify_all();
    }

    /** No more frames come: the decoder has finished or stopped. */
    void finish()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            finished = true;
        }

        moved.notify_all();
    }

    bool hasFinished()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return finished;
    }

    /** Waits for frames beyond have; returns the frames decoded, have itself once no more come. */
    juce::int64 waitBeyond (juce::int64 have)
    {
        std::unique_lock<std::mutex> guard (lock);
        moved.wait (guard, [&] { return frames > have || finished; });
        return frames;
    }

private:
    std::mutex lock;
    std::condition_variable moved;
    juce::int64 frames = 0;
    bool finished = false;
};

/** Finishes the decoded frames however the decoder leaves, so that no follower waits for ever. */
struct FinishOnExit
{
    DecodedFrames& frames;
    ~FinishOnExit() { frames.finish(); }
};

/** One part of the pass that follows the decoder: given each block of the lead, in order, with
    its first frame. */
using BlockPart = std::function<void (const juce::AudioBuffer<float>& block, int frames, juce::int64 position)>;

/** Hands every decoded block to part, in the blocks the decoder wrote them in. */
void followDecoder (DecodedFrames& decoded, float* const* lead, int channels, int blockFrames, const BlockPart& part)
{
    juce::AudioBuffer<float> block;
    juce::int64 done = 0;

    for (auto upTo = decoded.waitBeyond (done); upTo > done; upTo = decoded.waitBeyond (done))
    {
        for (; done < upTo; done += blockFrames)
        {
            const auto count = (int) juce::jmin ((juce::int64) blockFrames, upTo - done);
            block.setDataToReferTo (lead, channels, (int) done, count);
            part (block, count, done);
        }
    }
}
} // namespace

void scanKeptLead (StemSet& stems, const FloorScanRequest& request, int blockFrames, StemFloors& out,
                   std::atomic<juce::int64>& framesScanned)
{
    auto& lead = stems.lead();
    auto& audio = lead.decoded.audio();
    auto* const* channels = audio.getArrayOfWritePointers();   // taken here: asking for them marks the buffer
    const auto leadChannels = stems.leadChannels();
    NoiseFloorMeter meter (stems.rate, lead.channels);
    DecodedFrames decoded;

    // The parts that follow the decoder, each on its own thread where there are enough.
    std::vector<BlockPart> parts;

    // The floor's windows take every sample's magnitude: their largest is the lead's peak.
    parts.push_back ([&] (const juce::AudioBuffer<float>& block, int count, juce::int64)
    {
        if (! request.manualFloors)
            meter.addBlock (block, count);
        else
            for (int c = 0; c < leadChannels; ++c)
                out.leadPeak = juce::jmax (out.leadPeak, block.getMagnitude (c, 0, count));
    });

    if (out.overview != nullptr)
        parts.push_back ([&] (const juce::AudioBuffer<float>& block, int count, juce::int64 position) { out.overview->addBlock (block, count, position); });

    if (out.onsetLevels != nullptr)
        parts.push_back ([&] (const juce::AudioBuffer<float>&, int count, juce::int64 position) { out.onsetLevels->addFrames (audio, position + count); });

    auto decode = [&]
    {
        const FinishOnExit finishing { decoded };
        juce::AudioBuffer<float> block;

        for (juce::int64 position = 0; position < lead.length; position += blockFrames)
        {
            const auto count = (int) juce::jmin ((juce::int64) blockFrames, lead.length - position);
            block.setDataToReferTo (channels, lead.channels, (int) position, count);

            // A read that fails ends the pass there, and the import with it.
            if (! readStem (lead, block, position, count))
            {
                out.leadReadFailed = true;
                return;
            }

            decoded.publish (position + count);
            framesScanned += count;
        }

        lead.whole = true;
    };

    // The system clears fresh memory as it maps it: done ahead of the decoder, on a thread of its own.
    auto mapAhead = [&]
    {
        for (juce::int64 position = 0; position < lead.length && ! decoded.hasFinished(); position += blockFrames)
            lead.decoded.mapFrames ((int) position, blockFrames);
    };

    runParallelTasks (2 + (int) parts.size(), [&] (int task)
    {
        if (task == 0)
            mapAhead();
        else if (task == 1)
            decode();
        else
            followDecoder (decoded, channels, lead.channels, blockFrames, parts[(size_t) task - 2]);
    },
    {});

    if (! request.manualFloors)
    {
        out.leadPeak = meter.largestMagnitude();
        out.floors[0] = meter.finish();
    }
}
} // namespace tanvo::analysis
