import { render } from "preact";
import "./views/theme.css";
import { PageRoot } from "./views/PageRoot";

render(<PageRoot />, document.getElementById("root")!);
