// The editor paints from what the poll read into its session: a paint must not wait on the
// library lock, which the capture worker and the background operations hold for long stretches.
//
// This program defines pthread_mutex_lock itself (std::mutex locks through it) and counts, on the
// painting thread only, the calls on the processor's library lock. It is a program of its own so
// that no other test runs with the wrapped lock.

#include "editor/EditorTestSupport.h"
#include "editor/MatrixSessionSupport.h"

#include <atomic>
#include <dlfcn.h>
#include <pthread.h>

namespace
{
std::atomic<const void*> countedMutex { nullptr };
thread_local bool countingHere = false;
thread_local int countedLocks = 0;

using LockFunction = int (*) (pthread_mutex_t*);

/** Each counted acquisition passes here: a debugger's breakpoint on it shows who locked. */
[[gnu::noinline]] void libraryLockCounted()
{
    ++countedLocks;
    asm volatile ("" ::: "memory");
}

LockFunction realLock()
{
    static const auto function = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    return function;
}
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (countingHere && static_cast<const void*> (mutex) == countedMutex.load (std::memory_order_relaxed))
        libraryLockCounted();

    return realLock() (mutex);
}

namespace
{
using tanvo::test::EditorFixture;

/** Counts the library-lock acquisitions of this thread while it lives. */
class LibraryLockCount
{
public:
    explicit LibraryLockCount (TanvoAudioProcessor& processor)
    {
        countedMutex = static_cast<const void*> (processor.libraryLock.native_handle());
        countedLocks = 0;
        countingHere = true;
    }

    ~LibraryLockCount()
    {
        countingHere = false;
        countedMutex = nullptr;
    }

    int count() const noexcept { return countedLocks; }
};

int libraryLocksOfOnePaint (EditorFixture& f)
{
    juce::Image image (juce::Image::ARGB, f.editor->getWidth(), f.editor->getHeight(), true);
    juce::Graphics g (image);
    LibraryLockCount locks (*f.processor);
    f.editor->paintEntireComponent (g, false);
    return locks.count();
}

/** The full session: a 12 x 12 matrix of three-slot takes, one cell selected. */
void fillAndSelect (EditorFixture& f, bool expanded, bool dynamicsTab)
{
    tanvo::test::fillDrumMatrix (*f.processor, tanvo::maxColumns, tanvo::maxRows, 3);
    f.runTimer (16.0);
    f.editor->selectAndPlayCell (5, 7, true);
    f.snapshot();   // lays out the panel's boxes for the presses

    if (expanded)
    {
        f.editor->handleWaveformPanelMouseDown (TanvoEditorTestAccess::getInfoPanelHitBoxes (*f.editor).grip.getCentre(), 1);
        f.snapshot();
    }

    if (dynamicsTab)
        f.editor->handleWaveformPanelMouseDown (TanvoEditorTestAccess::getInfoPanelHitBoxes (*f.editor).tabs[1].getCentre(), 1);

    f.runTimer (16.0);
    ASSERT_EQ (TanvoEditorTestAccess::getSelectedColumn (*f.editor), 5);
    ASSERT_EQ (TanvoEditorTestAccess::isInfoPanelExpanded (*f.editor), expanded);
    ASSERT_EQ (f.editor->isDynamicsTabShown(), dynamicsTab);
}
} // namespace

TEST (EditorPaintLocks, TheCounterSeesTheLibraryLock)
{
    EditorFixture f;
    tanvo::test::fillDrumMatrix (*f.processor, 4, 4, 1);

    LibraryLockCount locks (*f.processor);
    EXPECT_TRUE (f.processor->getCellInfo (1, 1).hasSample);
    EXPECT_GE (locks.count(), 1);

    // Another mutex of the processor does not count.
    const auto before = locks.count();
    { const std::lock_guard<std::mutex> guard (f.processor->importLock); }
    EXPECT_EQ (locks.count(), before);
}

TEST (EditorPaintLocks, AFullPaintTakesNoLibraryLock)
{
    struct Session
    {
        const char* name;
        std::function<void (EditorFixture&)> prepare;
    };

    const Session sessions[] {
        { "empty", [] (EditorFixture& f) { f.runTimer (16.0); } },
        { "full matrix, cell selected", [] (EditorFixture& f) { fillAndSelect (f, false, false); } },
        { "full matrix, panel expanded", [] (EditorFixture& f) { fillAndSelect (f, true, false); } },
        { "full matrix, dynamics tab", [] (EditorFixture& f) { fillAndSelect (f, false, true); } },
        { "full matrix, partial record range", [] (EditorFixture& f)
          {
              tanvo::test::fillDrumMatrix (*f.processor, tanvo::maxColumns, tanvo::maxRows, 3);
              f.processor->setClampRange (2, 6, 0, 8);
              f.runTimer (16.0);
              ASSERT_TRUE (f.editor->isPunchInMode());
          } },
        { "full matrix, export settings open", [] (EditorFixture& f)
          {
              tanvo::test::fillDrumMatrix (*f.processor, tanvo::maxColumns, tanvo::maxRows, 3);
              f.runTimer (16.0);
              f.editor->showExportSettings();
              ASSERT_NE (TanvoEditorTestAccess::getExportSettingsDialog (*f.editor), nullptr);
              f.runTimer (16.0);
          } },
        { "full matrix, take review", [] (EditorFixture& f)
          {
              tanvo::test::fillDrumMatrix (*f.processor, tanvo::maxColumns, tanvo::maxRows, 3);
              f.processor->review = true;
              f.runTimer (16.0);
              f.editor->selectAndPlayCell (5, 7, true);
              f.runTimer (16.0);
          } },
    };

    for (const auto& session : sessions)
    {
        SCOPED_TRACE (session.name);
        EditorFixture f;
        session.prepare (f);
        EXPECT_EQ (libraryLocksOfOnePaint (f), 0);
    }
}

TEST (EditorPaintLocks, APaintAfterALibraryChangeBeforeThePollTakesNoLibraryLock)
{
    struct Session
    {
        const char* name;
        bool dynamicsTab = false, review = false;
    };

    const Session sessions[] { { "cell selected" }, { "dynamics tab", true, false }, { "take review", false, true } };

    for (const auto& session : sessions)
    {
        SCOPED_TRACE (session.name);
        EditorFixture f;
        fillAndSelect (f, false, session.dynamicsTab);

        if (session.review)
        {
            f.processor->review = true;
            f.runTimer (16.0);
        }

        // The gain raises the library revision; the paint comes before the next poll tick.
        const auto revision = f.processor->libraryRevision.load();
        f.processor->setSlotOutputGainDb (0, -6.0f);
        ASSERT_NE (f.processor->libraryRevision.load(), revision);
        EXPECT_EQ (libraryLocksOfOnePaint (f), 0);
    }
}
