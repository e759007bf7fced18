// Fetch Image: loads an image from a URL or file path on every event.
#include "graphics/ZelImageGet.h"
#include "node/ImageNodes.h"
#include "node/NodeClasses.h"

// Wraps ZelImage_get as a stateless node that turns one text input into one image output. With no
// instance data, each event loads the URL afresh.
const char *zel_image_fetch__moduleDetails =
    "{\"title\":\"Fetch Image\",\"keywords\":[\"download\",\"open\",\"load\",\"import\",\"http\",\"url\",\"file\","
    "\"get\",\"photograph\",\"picture\",\"bitmap\",\"texture\",\"icon\",\"png\",\"jpeg\",\"jpg\",\"gif\",\"bmp\","
    "\"OpenEXR\",\"exr\",\"ilm\",\"hdr\",\"high\",\"dynamic\",\"range\",\"psd\",\"Photoshop\",\"raw\",\"cr2\","
    "\"dng\",\"dcr\",\"nef\",\"raf\",\"mos\",\"kdc\",\"tiff\",\"Targa\",\"tga\"],\"version\":\"2.0.0\","
    "\"dependencies\":[\"ZelImageGet\"],\"node\":{\"isInterface\":true,\"exampleCompositions\":["
    "\"DisplayImage.zel\"]}}";

// Whatever ZelImage_get returns is written to the output and replaces the previous value. Nothing
// is cached between events, so an unchanged URL is loaded again on the next event.
void zel_image_fetch__nodeEvent(ZelText url, ZelImage *image) { *image = ZelImage_get(url); }

namespace zel::node {

const engine::NodeClass fetchImage{
    .key = "zel.image.fetch",
    .title = "Fetch Image",
    .version = "2.0.0",
    .inputs = {{"url", "ZelText"}},
    .outputs = {{"image", "ZelImage"}},
    .event = [](const engine::NodeCall &call) { zel_image_fetch__nodeEvent(call.in<ZelText>(0), call.out<ZelImage>(0)); },
};

}  // namespace zel::node
