#pragma once

// Qt's shared thread pool, which also splits large fills, blends and smooth scaling into pieces.
namespace SharedThreadPool {
// Called once at start, after the application object: a few threads instead of one per processor.
void keepSmall();
} // namespace SharedThreadPool
