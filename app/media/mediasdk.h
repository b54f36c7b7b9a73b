#ifndef MEDIASDK_H
#define MEDIASDK_H

class CSdkManager;

// The SDK manager the decode channels and the decode manager look play libraries up in: the process-wide one
// unless a test has set its own.
CSdkManager *MediaSdkManager();
void SetMediaSdkManager(CSdkManager *manager);

#endif
