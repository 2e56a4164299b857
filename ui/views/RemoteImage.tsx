// An image fetched through the shell's HTTP client and kept in the page's
// cache, with fallback content while there is none or when it fails.

import type { ComponentChildren } from "preact";
import { useEffect, useState } from "preact/hooks";
import { initialRemoteImage, watchRemoteImage, type RemoteImageState } from "../logic/remoteImage";

export interface RemoteImageProps {
  src: string | null | undefined;
  alt: string;
  class?: string;
  fallback: ComponentChildren;
}

export function RemoteImage({ src, alt, class: className, fallback }: RemoteImageProps) {
  // Resolved synchronously first, so a cached picture shows without a blank
  // frame; only the effect's watch fetches, so a failure is logged once and
  // never after the element is gone.
  const [state, setState] = useState<{ src: typeof src; shown: RemoteImageState }>(() => ({
    src,
    shown: initialRemoteImage(src),
  }));
  // The address the web view could not show; any other address is tried.
  const [broken, setBroken] = useState<string | null>(null);

  useEffect(() => {
    const watch = watchRemoteImage(src, (shown) => setState({ src, shown }));
    setState({ src, shown: watch.initial });
    return () => watch.cancel();
  }, [src]);

  const address = state.src === src ? state.shown.address : null;
  if (!address || broken === address) return <>{fallback}</>;
  return <img src={address} alt={alt} class={className} onError={() => setBroken(address)} />;
}
