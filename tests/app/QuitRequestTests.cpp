#include <gtest/gtest.h>

#include "app/QuitRequest.h"

#include <vector>

using namespace tanvo;

namespace
{
/** An editor whose prompt and pending actions the test answers by hand. */
struct FakeEditor : EditorProjectActions
{
    bool hasUnsavedChanges() override { return unsaved; }
    void deferProjectAction (std::function<void()> action) override { deferred.push_back (std::move (action)); }

    void confirmProjectReplace (std::function<void()> proceed, bool askOpenProject) override
    {
        prompts.push_back (std::move (proceed));
        askedToOpen = askedToOpen || askOpenProject;
    }

    void openProject (const juce::File&) override {}

    bool unsaved = false;
    bool askedToOpen = false;
    std::vector<std::function<void()>> deferred;
    std::vector<std::function<void()>> prompts;
};

struct FakeApplication : QuitRequest::Environment
{
    bool dismissModalComponents() override
    {
        const auto had = modalsOpen > 0;
        modalsOpen = 0;
        return had;
    }

    void requestQuitAfter (int milliseconds) override { retries.push_back (milliseconds); }
    EditorProjectActions* findEditor() override { return editor; }
    void quitNow() override { ++quits; }

    int modalsOpen = 0;
    EditorProjectActions* editor = nullptr;
    std::vector<int> retries;
    int quits = 0;
};
} // namespace

TEST (QuitRequest, WithoutChangesQuitsAtOnce)
{
    FakeApplication app;
    FakeEditor editor;
    QuitRequest quit (app);

    quit.request(); // no editor at all
    EXPECT_EQ (app.quits, 1);

    app.editor = &editor;
    quit.request(); // an editor with nothing to save
    EXPECT_EQ (app.quits, 2);
    EXPECT_TRUE (editor.deferred.empty());
}

TEST (QuitRequest, ModalComponentsAreClosedAndTheRequestComesBack)
{
    FakeApplication app;
    QuitRequest quit (app);
    app.modalsOpen = 2;

    quit.request();
    EXPECT_EQ (app.quits, 0);
    ASSERT_EQ (app.retries, std::vector<int> { 100 });

    quit.request(); // what the 100 ms timer does
    EXPECT_EQ (app.quits, 1);
}

/** An application whose editor holds unsaved changes. */
class QuitWithUnsavedChanges : public ::testing::Test
{
protected:
    QuitWithUnsavedChanges()
    {
        editor.unsaved = true;
        app.editor = &editor;
    }

    FakeApplication app;
    FakeEditor editor;
    QuitRequest quit { app };
};

TEST_F (QuitWithUnsavedChanges, WaitsForThePrompt)
{
    quit.request();
    EXPECT_EQ (app.quits, 0);
    ASSERT_EQ (editor.deferred.size(), 1u); // waits for a running operation like any project action
    EXPECT_TRUE (editor.prompts.empty());

    editor.deferred[0]();
    ASSERT_EQ (editor.prompts.size(), 1u);
    EXPECT_FALSE (editor.askedToOpen);

    // Cancel: the prompt never calls proceed; the program keeps running and asks again next time.
    EXPECT_FALSE (quit.isConfirmed());
    quit.request();
    EXPECT_EQ (editor.deferred.size(), 2u);

    // Save or discard: proceed; the repeated request closes the prompt and quits without asking.
    app.modalsOpen = 1;
    editor.prompts[0]();
    EXPECT_TRUE (quit.isConfirmed());
    EXPECT_EQ (app.retries, std::vector<int> { 100 });
    quit.request();
    EXPECT_EQ (app.quits, 1);
    EXPECT_EQ (editor.deferred.size(), 2u);
}

TEST_F (QuitWithUnsavedChanges, EditorGoneBeforeThePromptRuns)
{
    quit.request();
    app.editor = nullptr;
    editor.deferred[0]();
    EXPECT_TRUE (editor.prompts.empty());
    EXPECT_EQ (app.quits, 0);
}
