/*
 * Builds a fully populated session in a processor, saves and reopens it, and edits saved projects
 * for the tests that share these helpers. buildSession gives fields distinct, awkward values so
 * that a lost, swapped or rounded one shows after saveAndReopen. The rewrite helpers unpack a
 * project, change its project.xml and pack it again, to produce documents a normal save might not.
 * fingerprint condenses a processor into text for comparison before and after an operation, and
 * the two counters find files left on disk. Samples are touched under libraryLock and import state
 * under importLock.
 */
#pragma once

#include <gtest/gtest.h>

#include "processor/TanvoAudioProcessor.h"
#include "support/AudioCompare.h"
#include "project/ProjectArchive.h"
#include "../processor/SyntheticMatrix.h"

#include <cstring>
#include <functional>
#include <memory>

namespace tanvo::test
{
using Processor = TanvoAudioProcessor;

/** A folder in the test's temporary folder, removed with the object. */
struct Scratch
{
    // Picks a name not yet taken, so objects alive at the same time get separate folders.
    Scratch() : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("proj", ""))
    {
        folder.createDirectory();
    }

    ~Scratch() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File folder;
};

inline juce::AudioBuffer<float> noise (int channels, int frames, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> audio (channels, frames);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    return audio;
}

/** A 3 x 2 session with everything a project carries: samples with raw captures and odd
    values in every field, pending and applied Dynamics, a Punch model, MIDI settings, instrument
    routes and an import state whose two stems are written into stemFolder. */
inline void buildSession (Processor& p, const juce::File& stemFolder, int frames = 300)
{
    // Must run first: the loop below only alters samples that are already in p.samples.
    tanvo::test::fillMatrix (p, { { -30.0f, -29.0f }, { -20.0f, -19.0f }, { -10.0f, -9.0f } }, { -3.0f });

    {
        // The enclosing braces release the lock before the setters further down are called. A
        // thread must not lock a std::mutex it already holds, so check what those setters lock
        // before widening this scope.
        const std::lock_guard<std::mutex> guard (p.libraryLock);
        juce::Random random (7);

        for (size_t i = 0; i < p.samples.size(); ++i)
        {
            auto& s = p.samples[i];
            // Seeds start at 1 for the audio and at 100 for the raw captures, so no two buffers
            // match in this small session and a mix-up shows. The raw capture is also 100 frames
            // longer.
            s.audio = noise (2, frames, (juce::int64) i + 1);

            if (i != 1) // one sample without a raw capture
                s.rawCapture = noise (2, frames + 100, (juce::int64) i + 100);

            // Needs the audio in place, and comes before the fields set by hand below so that it
            // cannot replace them.
            s.computeLevelsAndOverview();
            s.slotNames[0] = "Top";
            // The ampersand, angle brackets and quotes have to be escaped in XML and come back
            // unchanged.
            s.slotNames[1] = "Bottom & <\"room\">";
            s.sourceFormat[1] = 24;
            s.sampleRate = i == 2 ? 44100.0 : 96000.0;
            // This flag and the next are each set on one sample only, so a value restored to the
            // wrong sample is noticed.
            s.punchRecorded = i == 3;
            s.touchedByDropout = i == 4;
            s.appliedOffsetSamples = 17 + (int) i;
            s.appliedFadeOutSamples = 123;
            s.slotAppliedEndSamples[0] = 250;
            s.slotDetectedEndSamples[1] = 240;
            s.slotAppliedFadeOutSamples[1] = 31;
            s.requestedOffsetMs = -7;
            s.requestedManualEnd[1] = true;
            s.requestedEndMs[1] = 900;
            s.requestedFadeOutMs = 77;
            s.requestedSlotFadeOutMs[0] = 66;
            s.requestedFadeCurve = 2;
            s.requestedSlotFadeCurve[1] = 1;
            s.requestedAutoEndThresholdDb = 9;
            s.requestedAutoEndPadMs = 150;
            s.liveSourceStartSearchSample = 12;
            // Sample 0 has 40 in both start fields, sample 1 has -1 in both, and the later ones
            // differ: sample 2 gets 42 here and -1 in the next field.
            s.sourceZeroStartSample = i == 1 ? -1 : 40 + (int) i;
            s.autoTrimZeroStartSample = i == 0 ? s.sourceZeroStartSample : -1;
            s.sourceLeadSlot = 1;
            s.layerNormalizationGain = 0.8125f + random.nextFloat();
            s.dynamicsGainDb = -3.0f * random.nextFloat();
            s.preserveAutomaticTailToBoundary = i == 4;
            s.slotWaveformMinimum[9][511] = -random.nextFloat();
        }

        // Pending and applied settings differ in several values, so reading one set in place of
        // the other is caught.
        p.pendingDynamics = { true, false, 2, -35.5f, -4.25f, 0.5f, 0.25f };
        p.appliedDynamics = { true, true, 1, -30.0f, -5.0f, 0.75f, 0.125f };
        p.dynamicsPending = true;

        auto& m = p.punchModel;

        // For column 0 this gives current -30, target -29 and a range of -32 to -26. The highest
        // maximum, -6 in column 2, still lies within the bounds of -60 to 0.
        for (size_t c = 0; c < 3; ++c)
        {
            m.valid[c] = true;
            m.editable[c] = c != 0;
            m.suggested[c] = true;
            m.uncertain[c] = c == 2;
            m.current[c] = -30.0f + 10.0f * (float) c;
            m.suggestion[c] = m.current[c] + 0.5f;
            m.halfWidth[c] = 3.0f;
            m.target[c] = m.current[c] + 1.0f;
            m.minimum[c] = m.target[c] - 3.0f;
            m.maximum[c] = m.target[c] + 3.0f;
            m.lowerBound[c] = -60.0f;
            m.upperBound[c] = 0.0f;
        }

        p.punchModelValid = true;
    }

    p.captureColumn = 1;
    p.captureRow = 0;
    p.capturePosition = 2; // (1 - 0) x 2 + 0 in the full record range
    p.lastRecording = 5;
    p.noiseMask = 3;
    p.offlineNoise[0] = -71.5f;
    p.offlineNoise[1] = -64.25f;
    p.importedSlotMask = 3;
    p.offlineRetrigger = 90;
    p.sourceMode = 1;
    p.captureMode = 1;
    p.routeBus[2] = 1;

    // Read, change and write back, so settings not named here keep their values. The count of 3
    // matches the three notes at the front of the array.
    auto midi = p.getMidiSamplingSettings();
    midi.midiNote = 40;
    midi.midiNotes = { 40, 41, 42, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    midi.midiNoteCount = 3;
    midi.midiChannel = 2;
    midi.velocityLayers = 3;
    midi.repetitions = 2;
    midi.monitor = false;
    midi.renderMode = 1;
    p.setMidiSamplingSettings (midi);

    // A stored plan always selects at least its current key.
    auto plan = p.getSamplingPlan();
    plan.selection.setBit (plan.current);
    p.setSamplingPlan (plan);

    // One name has a space and a capital extension, the other no extension at all. The contents
    // are short text of different lengths: they can be compared byte for byte but are not audio.
    stemFolder.createDirectory();
    const auto top = stemFolder.getChildFile ("Kick Top.WAV");
    const auto plain = stemFolder.getChildFile ("room");
    top.replaceWithText ("stem one bytes");
    plain.replaceWithText ("stem two");

    // Held to the end of the function, over the stems, the analysis and the processing.
    // libraryLock was released above, so the two locks are not held together here.
    const std::lock_guard<std::mutex> guard (p.importLock);
    p.loadedStems = { top.getFullPathName(), plain.getFullPathName() };
    auto& a = p.importAnalysis;
    a.leadFileIndex = 1;
    a.velocityColumns = 3;
    a.roundRobinRows = 2;
    a.rawCandidateCount = 9;
    a.automaticRetriggerMs = 90;
    a.layoutConfidence = 0.625f;
    a.velocityImpactMinimum[2] = 12.5f;
    a.velocityImpactMaximum[2] = 40.125f;
    a.velocityNormalizationGainDb[1] = -1.5f;
    a.normalizeVelocityLayers = true;
    a.midiScheduleAuthoritative = true;
    a.normalizationTargetDb = -2.0f;
    a.normalizationAmount = 0.5f;
    a.leadNoiseFloorGain = 3.0e-4f;
    a.sampleRate = 48000.0;
    // Beyond the range of 32 bits, as are the hit positions below, so a narrower type anywhere on
    // the way would change it.
    a.leadLengthSamples = 5000000000LL;

    for (int h = 0; h < 7; ++h)
    {
        Processor::ImportHit hit {};
        hit.sourceSample = 4800000000LL + h * 1000;
        // Thirds at 100000 seconds need a double: a float there moves in steps of 1/128.
        hit.timeSeconds = 100000.0 + h / 3.0;
        hit.peakDb = -10.0f - (float) h / 7.0f;
        hit.dynamicsDb = -12.0f;
        hit.linkedPeakDb = -9.5f;
        hit.attackMass80Db = 20.0f / 3.0f;
        hit.impactScore = 55.5f;
        // The remainders by 3 and 2 send hits 0 to 5 to the six cells once each. Hit 6 falls on
        // hit 0's cell again and is the one excluded.
        hit.velocityColumn = h % 3;
        hit.roundRobinRow = h % 2;
        hit.included = h != 6;
        hit.excludedByUser = h == 6;
        hit.automaticExtra = h == 5;
        hit.manualAssignment = h == 4;
        a.hits.push_back (hit);
    }

    auto& ip = p.importProcessing;
    ip.valid = true;
    ip.processingValid = true;
    ip.lead = 1;
    ip.offsetMs = -4;
    ip.fadeMs = 200;
    ip.curve = 2;
    ip.noiseEnabled = true;
    ip.noiseDb = -61.5f;
}

inline juce::XmlElement editorElement()
{
    juce::XmlElement editor ("EDITOR");
    editor.setAttribute ("view", "matrix");
    editor.createNewChildElement ("INSTRUMENT");
    return editor;
}

/** What a refused open must leave exactly as it was. */
inline juce::String fingerprint (Processor& p)
{
    // Taken before the guard, so createStateXml runs without this function holding libraryLock.
    juce::String text = p.createStateXml()->toString();
    const std::lock_guard<std::mutex> guard (p.libraryLock);
    // The separators keep neighbouring numbers apart: 1 and 23 must not read like 12 and 3.
    text << "|" << (int) p.samples.size() << "|" << p.nextSourceOrder.load() << "|" << (int) p.review.load() << "|"
         << p.pendingDynamics.low << "|" << (int) p.punchModelValid.load() << "|" << p.getEditorStateText() << "|"
         << p.getOpenedProjectFolder().getFullPathName() << "|" << p.getOpenedProjectFile().getFullPathName();

    for (int k = 0; k < tanvo::cellCount; ++k)
        text << "," << p.cellTable[k];

    // Order, length and first value stand for a sample's audio. Reading that value needs at least
    // one channel and one frame.
    for (const auto& s : p.samples)
        text << ";" << s.sourceOrder << ":" << s.audio.getNumSamples() << ":" << s.audio.getSample (0, 0);

    text << "|" << p.loadedStems.joinIntoString (",");
    return text;
}

/** Saves the session and opens the project in another processor, which then holds as many samples. */
inline void saveAndReopen (Processor& from, Processor& into, const juce::File& project)
{
    // A failed ASSERT only returns from this helper, not from the test that called it. The equal
    // count lets callers compare both sample lists by index.
    juce::String message;
    ASSERT_TRUE (from.saveProject (project, editorElement(), message)) << message;
    ASSERT_TRUE (into.loadProject (project, message, {})) << message;
    ASSERT_EQ (into.samples.size(), from.samples.size());
}

using tanvo::test::sameAudio;

/** Unpacks a project, lets the edit change its project.xml and packs it again. */
inline void rewriteProject (const juce::File& source, const juce::File& destination,
                            const std::function<void (juce::XmlElement&)>& edit)
{
    Scratch unpacked;
    tanvo::project::readProjectArchive (source, unpacked.folder, false, {});
    const auto xmlFile = unpacked.file ("project.xml");
    auto root = juce::parseXML (xmlFile);
    // Stops before the null pointer is dereferenced when project.xml does not parse.
    ASSERT_NE (root, nullptr);
    edit (*root);
    ASSERT_TRUE (root->writeTo (xmlFile));
    // Comes after the source is unpacked, so source and destination may be the same file.
    destination.deleteFile();
    tanvo::project::writeProjectArchive (unpacked.folder, destination);
}

/** Like rewriteProject, on the document's text. */
inline void rewriteProjectText (const juce::File& source, const juce::File& destination,
                                const std::function<void (juce::String&)>& edit)
{
    Scratch unpacked;
    tanvo::project::readProjectArchive (source, unpacked.folder, false, {});
    const auto xmlFile = unpacked.file ("project.xml");
    auto text = xmlFile.loadFileAsString();
    edit (text);
    // Plain UTF-8 without a byte order mark, and the null line ending leaves line breaks as the
    // edit made them. The text is never parsed here, so an edit may also leave malformed XML.
    xmlFile.replaceWithText (text, false, false, nullptr);
    destination.deleteFile();
    tanvo::project::writeProjectArchive (unpacked.folder, destination);
}

/** The archives that saves into the folder left beside their projects (hidden, ".saving-" and a
    random part after the project's name). */
inline int countSaveLeftovers (const juce::File& folder)
{
    // Matches names such as ".kick.tanvo.saving-1a2b" directly in the folder, not in its
    // subfolders.
    return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*.saving-*");
}

// The temporary folder is shared with other processes, so compare counts from before and after an
// action instead of expecting zero.
inline int countStagingFolders()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getNumberOfChildFiles (juce::File::findDirectories, "tanvo-project-*");
}
} // namespace tanvo::test
