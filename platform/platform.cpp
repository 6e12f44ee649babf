// (Placeholder so the platform library is never empty; the platform units live beside it.)
namespace platform {
int platform_library_anchor = 0;
}
