import { FacilitiesContext, facilities } from "./shell/facilities";

// The page's root. The screens draw into this frame; until then it is the empty dark window.
export default function App() {
  return (
    <FacilitiesContext.Provider value={facilities}>
      <div className="app-frame" />
    </FacilitiesContext.Provider>
  );
}
