// The two texts that mark a presigned URL of the B2 storage provider; the
// native host tests the same pair when it picks its HTTP client for a chunk.
export const b2Domain = "backblazeb2.com";
export const b2EndpointLabel = "s3.us-west-004";

export function isB2Url(url: string): boolean {
  return url.includes(b2Domain) || url.includes(b2EndpointLabel);
}
